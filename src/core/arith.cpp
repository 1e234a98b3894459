// Arithmetic on values: the operators' core for every pair of types they
// accept, shared by the arithmetic natives, the evaluator's fast infix path,
// the loops and the scanner.
//
// The integer fast path comes first: counting loops go through here millions
// of times, so the common case costs one type test. Everything after that is a
// table of type pairs. Integer arithmetic goes through unsigned 64-bit
// operations so that overflow wraps in two's complement without undefined
// behaviour.
#include "core/arith.h"
#include <cmath>
#include <cstring>
#include "core/error.h"
#include "core/series.h"

namespace zorva {

// Indexed directly by the ArithOp value in error messages, so the entries must stay in the order
// of that enum's values.
static const char* const op_names[] = {"add", "subtract", "multiply", "divide", "remainder", "power"};

// ---------------------------------------------------------------------------
// Conversions

int64_t round64(double d) {
  // NaN has no integer value and gives the lowest integer; a rounded value at or past 2^63 either
  // way saturates, so 1e300 gives INT64_MAX and -1e300 gives INT64_MIN.
  if (std::isnan(d)) return INT64_MIN;
  double r = std::round(d);  // halves away from zero
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r < -9223372036854775808.0) return INT64_MIN;
  return (int64_t)r;
}

int64_t truncate64(double d) {
  // Unlike round64, every unrepresentable input, NaN or too large either way, yields the lowest
  // integer; in range the fraction is dropped toward zero, so -1.9 gives -1.
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}

// The casts to unsigned make overflow wrap modulo 2^64, so INT64_MAX + 1 gives INT64_MIN.
static inline int64_t wrap_add(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
static inline int64_t wrap_sub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }
static inline int64_t wrap_mul(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
// Truncating division and remainder; the one overflowing case (lowest / -1)
// wraps like the other operators.
static inline int64_t wrap_div(int64_t a, int64_t b) { return b == -1 ? wrap_sub(0, a) : a / b; }
// Any x % -1 is 0, and answering it directly keeps the lowest / -1 overflow out of the % operator.
static inline int64_t wrap_rem(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

static inline double as_double(const Value* v) { return v->type == T_INTEGER ? (double)v->u.i : v->u.d; }
static inline bool is_number(int t) { return t == T_INTEGER || t == T_DECIMAL; }
static inline int clamp_byte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }

// The error names the operand that makes the pair unusable: the right one when the left is
// integer, decimal, time, date or money, otherwise the left; a type code past T_COUNT shows as ?.
[[noreturn]] static void cannot_use(ArithOp op, const Value* a, const Value* b) {
  int t = a->type;
  const Value* named = (t == T_INTEGER || t == T_DECIMAL || t == T_TIME || t == T_DATE || t == T_MONEY) ? b : a;
  raise_error("cannot-use", op_names[op], named->type < T_COUNT ? type_names[named->type] : "?");
}

[[noreturn]] static void divide_by_zero() { raise_error("divide-by-zero"); }

// Total nanoseconds of a time, wrapping.
static inline int64_t time_total(const Value* t) {
  return wrap_add(wrap_mul(t->u.time.secs, 1000000000), t->u.time.ns);
}

static inline void split_time(Value* out, int64_t total) {
  // Division truncates toward zero, so the nanosecond part keeps the sign of the total:
  // -1500000000 ns becomes -1 s and -500000000 ns.
  int64_t secs = total / 1000000000;
  init_time(out, secs, (int32_t)(total - secs * 1000000000));
}

static inline int64_t floor_div(int64_t a, int64_t b) {
  // Rounds toward negative infinity by correcting the truncated quotient when the signs differ and
  // there is a remainder: floor_div(-1, 86400) is 0 - 1 = -1.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// ---------------------------------------------------------------------------
// Arithmetic by type pair

static void tuple_result(Value* out, const uint8_t* bytes, int n) {
  // Starting from a none value clears the whole union before the type and byte count are set;
  // tuples of three bytes or fewer get 255 in slot 3.
  init_none(out);
  out->type = T_TUPLE;
  out->count = (uint8_t)n;
  memcpy(out->u.tup, bytes, n);
  if (n <= 3) out->u.tup[3] = 255;
}

static void arith_tuple_tuple(Value* out, const Value* a, const Value* b, ArithOp op) {
  // Works over the longer tuple, capped at 10 bytes; sums and products saturate per byte, so
  // 200.100.50 + 100.100.100 is 255.200.150, while a zero divisor byte gives 0 instead of an
  // error.
  int n = a->count > b->count ? a->count : b->count;
  if (n > 10) n = 10;
  uint8_t r[10] = {0};
  for (int i = 0; i < n; i++) {
    int x = a->u.tup[i], y = b->u.tup[i];
    int v = 0;
    switch (op) {
      case OP_ADD: v = clamp_byte(x + y); break;
      case OP_SUBTRACT: v = clamp_byte(x - y); break;
      case OP_MULTIPLY: v = clamp_byte(x * y); break;
      case OP_DIVIDE: v = y ? x / y : 0; break;
      case OP_REMAINDER: v = y ? x % y : 0; break;
      case OP_POWER: v = 0; break;
    }
    r[i] = (uint8_t)v;
  }
  tuple_result(out, r, n);
}

static void arith_tuple_number(Value* out, const Value* a, const Value* b, ArithOp op) {
  int n = a->count > 10 ? 10 : a->count;
  double d = as_double(b);
  // Decimals are truncated for adding, multiplying and remainder, but division uses the exact
  // decimal d, so 100.50 divided by 0.5 is 200.100.
  int64_t s = b->type == T_INTEGER ? b->u.i : truncate64(d);
  // Bytes are 0..255, so limiting s to -256..256 leaves every clamped sum and
  // product unchanged while keeping the arithmetic far from overflow.
  int64_t sc = s < -256 ? -256 : s > 256 ? 256 : s;
  uint8_t r[10];
  memcpy(r, a->u.tup, 10);
  for (int i = 0; i < n; i++) {
    int64_t x = a->u.tup[i];
    int64_t v = x;
    switch (op) {
      case OP_ADD: v = x + sc; break;
      case OP_SUBTRACT: v = x - sc; break;
      case OP_MULTIPLY: v = x * sc; break;
      case OP_DIVIDE:
        if (d == 0) v = 0;
        else {
          // The quotient is limited before conversion: a tiny divisor gives a
          // full byte rather than an out-of-range integer.
          double q = std::floor((double)x / d);
          v = std::isnan(q) ? 0 : q > 255 ? 255 : q < 0 ? 0 : (int64_t)q;
        }
        break;
      // Remainder uses the unclamped s, and a zero divisor gives 0 rather than an error; power
      // leaves each byte as it is.
      case OP_REMAINDER: v = s == 0 ? 0 : wrap_rem(x, s); break;
      case OP_POWER: v = x; break;
    }
    r[i] = (uint8_t)clamp_byte(v);
  }
  tuple_result(out, r, n);
}

static void arith_pair(Value* out, const Value* a, const Value* b, ArithOp op) {
  int64_t ax = a->u.pair.x, ay = a->u.pair.y;
  // Pair with pair works component by component, and division needs both divisor components
  // non-zero.
  if (b->type == T_PAIR) {
    int64_t bx = b->u.pair.x, by = b->u.pair.y;
    switch (op) {
      case OP_ADD: init_pair(out, wrap_add(ax, bx), wrap_add(ay, by)); return;
      case OP_SUBTRACT: init_pair(out, wrap_sub(ax, bx), wrap_sub(ay, by)); return;
      case OP_MULTIPLY: init_pair(out, wrap_mul(ax, bx), wrap_mul(ay, by)); return;
      case OP_DIVIDE:
        if (bx == 0 || by == 0) divide_by_zero();
        init_pair(out, wrap_div(ax, bx), wrap_div(ay, by));
        return;
      default: cannot_use(op, a, b);
    }
  }
  // A number is rounded before adding or subtracting, so 10x20 + 1.5 is 12x22, but multiply and
  // divide scale in double and then truncate, so 10x20 * 1.5 is 15x30.
  double d = as_double(b);
  switch (op) {
    case OP_ADD: {
      int64_t k = round64(d);
      init_pair(out, wrap_add(ax, k), wrap_add(ay, k));
      return;
    }
    case OP_SUBTRACT: {
      int64_t k = round64(d);
      init_pair(out, wrap_sub(ax, k), wrap_sub(ay, k));
      return;
    }
    case OP_MULTIPLY: init_pair(out, truncate64((double)ax * d), truncate64((double)ay * d)); return;
    case OP_DIVIDE:
      if (d == 0) divide_by_zero();
      init_pair(out, truncate64((double)ax / d), truncate64((double)ay / d));
      return;
    default: cannot_use(op, a, b);
  }
}

static void arith_money(Value* out, const Value* a, const Value* b, ArithOp op) {
  int64_t m = a->u.i;
  if (b->type == T_MONEY) {
    switch (op) {
      case OP_ADD: init_money(out, wrap_add(m, b->u.i)); return;
      case OP_SUBTRACT: init_money(out, wrap_sub(m, b->u.i)); return;
      // Money divided by money is a plain ratio returned as a decimal; money times money,
      // remainder and power raise cannot-use.
      case OP_DIVIDE:
        if (b->u.i == 0) divide_by_zero();
        init_decimal(out, (double)m / (double)b->u.i);
        return;
      default: cannot_use(op, a, b);
    }
  }
  // A plain number counts whole units while money is held in ten-thousandths, so adding 1.25 adds
  // 12500; multiplying or dividing rounds the scaled result to the nearest ten-thousandth.
  double d = as_double(b);
  switch (op) {
    case OP_ADD: init_money(out, wrap_add(m, round64(d * 10000))); return;
    case OP_SUBTRACT: init_money(out, wrap_sub(m, round64(d * 10000))); return;
    case OP_MULTIPLY: init_money(out, round64((double)m * d)); return;
    case OP_DIVIDE:
      if (d == 0) divide_by_zero();
      init_money(out, round64((double)m / d));
      return;
    default: cannot_use(op, a, b);
  }
}

static void arith_time(Value* out, const Value* a, const Value* b, ArithOp op) {
  if (b->type == T_TIME) {
    // Time with time works on total nanoseconds, and their quotient is a truncated integer count,
    // so 10 seconds divided by 3 seconds is 3.
    int64_t x = time_total(a), y = time_total(b);
    switch (op) {
      case OP_ADD: split_time(out, wrap_add(x, y)); return;
      case OP_SUBTRACT: split_time(out, wrap_sub(x, y)); return;
      case OP_DIVIDE:
        if (y == 0) divide_by_zero();
        init_integer(out, wrap_div(x, y));
        return;
      default: cannot_use(op, a, b);
    }
  }
  double d = as_double(b);
  switch (op) {
    // A number added to a time counts seconds rounded to whole ones, keeping the nanoseconds;
    // multiply and divide scale the full nanosecond total, division flooring it.
    case OP_ADD: init_time(out, wrap_add(a->u.time.secs, round64(d)), a->u.time.ns); return;
    case OP_SUBTRACT: init_time(out, wrap_sub(a->u.time.secs, round64(d)), a->u.time.ns); return;
    case OP_MULTIPLY: split_time(out, round64((double)time_total(a) * d)); return;
    case OP_DIVIDE:
      if (d == 0) divide_by_zero();
      split_time(out, truncate64(std::floor((double)time_total(a) / d)));
      return;
    default: cannot_use(op, a, b);
  }
}

static void arith_date(Value* out, const Value* a, const Value* b, ArithOp op) {
  // An integer shifts the day number; the copy of a keeps the rest of the date unchanged.
  if (b->type == T_INTEGER && (op == OP_ADD || op == OP_SUBTRACT)) {
    Value r = *a;
    r.date_day = op == OP_ADD ? wrap_add(a->date_day, b->u.i) : wrap_sub(a->date_day, b->u.i);
    *out = r;
    return;
  }
  if (b->type == T_DATE && op == OP_SUBTRACT) {
    init_integer(out, wrap_sub(a->date_day, b->date_day));
    return;
  }
  if (b->type == T_TIME && (op == OP_ADD || op == OP_SUBTRACT)) {
    // A time can only shift a date whose flag is set; otherwise cannot-use is raised naming date!.
    if (!a->flag) raise_error("cannot-use", op_names[op], "date!");
    int64_t s = op == OP_ADD ? wrap_add(a->u.date.tod, b->u.time.secs) : wrap_sub(a->u.date.tod, b->u.time.secs);
    // Days carried out of the time of day are floored so the remainder stays in 0..86399: a tod of
    // 3600 minus 7200 seconds gives s = -3600, one day back and a tod of 82800.
    int64_t days = floor_div(s, 86400);
    Value r = *a;
    r.date_day = wrap_add(a->date_day, days);
    r.u.date.tod = wrap_sub(s, wrap_mul(days, 86400));
    *out = r;
    return;
  }
  cannot_use(op, a, b);
}

// Both operands numbers, at least one decimal.
static void arith_decimal(Value* out, double x, double y, ArithOp op) {
  // Only division checks for a zero divisor; remainder and power return whatever std::fmod and
  // std::pow give.
  switch (op) {
    case OP_ADD: init_decimal(out, x + y); return;
    case OP_SUBTRACT: init_decimal(out, x - y); return;
    case OP_MULTIPLY: init_decimal(out, x * y); return;
    case OP_DIVIDE:
      if (y == 0) divide_by_zero();
      init_decimal(out, x / y);
      return;
    case OP_REMAINDER: init_decimal(out, std::fmod(x, y)); return;
    case OP_POWER: init_decimal(out, std::pow(x, y)); return;
  }
}

static void arith_integer(Value* out, int64_t x, int64_t y, ArithOp op) {
  switch (op) {
    case OP_ADD: init_integer(out, wrap_add(x, y)); return;
    case OP_SUBTRACT: init_integer(out, wrap_sub(x, y)); return;
    case OP_MULTIPLY: init_integer(out, wrap_mul(x, y)); return;
    case OP_DIVIDE:
      if (y == 0) divide_by_zero();
      // Division stays integer only when exact: 6 / 3 is 2 but 7 / 2 is the decimal 3.5; lowest /
      // -1 counts as exact and wraps to the lowest integer.
      if (wrap_rem(x, y) == 0) init_integer(out, wrap_div(x, y));
      else init_decimal(out, (double)x / (double)y);
      return;
    case OP_REMAINDER:
      if (y == 0) divide_by_zero();
      init_integer(out, wrap_rem(x, y));
      return;
    case OP_POWER: init_decimal(out, std::pow((double)x, (double)y)); return;
  }
}

void arith_op(Value* out, const Value* a, const Value* b, ArithOp op) {
  int ta = a->type, tb = b->type;
  // Two integers are handled before the copies below, so the hottest case costs no copying.
  if (ta == T_INTEGER && tb == T_INTEGER) {
    arith_integer(out, a->u.i, b->u.i, op);
    return;
  }
  // The operands may alias `out`: every branch below reads them fully before
  // writing, or works on copies.
  Value l = *a, r = *b;
  a = &l;
  b = &r;
  // Mixed pairs dispatch on the left type; where the right operand is the richer type, its helper
  // is reused with the operands swapped, which happens only for add and multiply.
  switch (ta) {
    case T_INTEGER:
    case T_DECIMAL:
      if (is_number(tb)) {
        arith_decimal(out, as_double(a), as_double(b), op);
        return;
      }
      if (tb == T_TUPLE && op == OP_MULTIPLY) {
        double d = as_double(a);
        int n = b->count > 10 ? 10 : b->count;
        uint8_t bytes[10];
        memcpy(bytes, b->u.tup, 10);
        for (int i = 0; i < n; i++) {
          // Each byte is scaled in double, clamped to 0..255 with NaN as 0, then rounded, so 0.5
          // times 100.101 gives 50.51.
          double p = b->u.tup[i] * d;
          p = std::isnan(p) ? 0 : p < 0 ? 0 : p > 255 ? 255 : p;
          bytes[i] = (uint8_t)round64(p);
        }
        tuple_result(out, bytes, n);
        if (n > 3) out->u.tup[3] = bytes[3];
        return;
      }
      if (tb == T_PAIR) {
        double d = as_double(a);
        if (op == OP_ADD) {
          int64_t k = round64(d);
          init_pair(out, wrap_add(k, b->u.pair.x), wrap_add(k, b->u.pair.y));
          return;
        }
        if (op == OP_MULTIPLY) {
          init_pair(out, truncate64(d * (double)b->u.pair.x), truncate64(d * (double)b->u.pair.y));
          return;
        }
        break;
      }
      if (tb == T_MONEY) {
        double d = as_double(a);
        if (op == OP_ADD) {
          init_money(out, wrap_add(round64(d * 10000), b->u.i));
          return;
        }
        // Number minus money is computed here rather than swapped: 1 minus money of 0.25 gives
        // 10000 - 2500 = 7500 ten-thousandths.
        if (op == OP_SUBTRACT) {
          init_money(out, wrap_sub(round64(d * 10000), b->u.i));
          return;
        }
        if (op == OP_MULTIPLY) {
          init_money(out, round64((double)b->u.i * d));
          return;
        }
        break;
      }
      if (tb == T_TIME && (op == OP_ADD || op == OP_MULTIPLY)) {
        arith_time(out, b, a, op);
        return;
      }
      // Only an integer count of days can be added to a date from the left; a decimal falls
      // through to cannot-use.
      if (tb == T_DATE && ta == T_INTEGER && op == OP_ADD) {
        arith_date(out, b, a, op);
        return;
      }
      break;
    case T_TUPLE:
      if (tb == T_TUPLE) {
        arith_tuple_tuple(out, a, b, op);
        return;
      }
      if (is_number(tb)) {
        arith_tuple_number(out, a, b, op);
        return;
      }
      break;
    case T_PAIR:
      if (tb == T_PAIR || is_number(tb)) {
        arith_pair(out, a, b, op);
        return;
      }
      break;
    case T_CHAR:
      if (tb == T_INTEGER && (op == OP_ADD || op == OP_SUBTRACT)) {
        // Only the low byte of the integer is used and the result wraps modulo 256, so char 250
        // plus 10 is char 4.
        uint8_t k = (uint8_t)b->u.i;
        init_char(out, (uint8_t)(op == OP_ADD ? a->u.c + k : a->u.c - k));
        return;
      }
      break;
    case T_MONEY:
      if (tb == T_MONEY || is_number(tb)) {
        arith_money(out, a, b, op);
        return;
      }
      break;
    case T_TIME:
      if (tb == T_TIME || is_number(tb)) {
        arith_time(out, a, b, op);
        return;
      }
      if (tb == T_DATE && op == OP_ADD) {
        arith_date(out, b, a, op);
        return;
      }
      break;
    // Every right-hand type goes to arith_date, which raises cannot-use for the combinations it
    // does not take.
    case T_DATE: arith_date(out, a, b, op); return;
    default: break;
  }
  cannot_use(op, a, b);
}

}  // namespace zorva
