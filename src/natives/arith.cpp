// The arithmetic, comparison and logic natives: thin handlers over arith_op,
// values_equal and compare_values, plus negate, absolute, minimum, maximum,
// round, the numeric predicates, shift and random.
//
// The random generator is a small splitmix64 stream: deterministic for a seed
// (scripts that seed expect the same draws again) and far wider than the old
// 15-bit draws, so large ranges are reachable. /secure bypasses it and draws
// from the operating system's secure source instead.
#include <sys/random.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include "core/series.h"
#include "eval/error.h"
#include "eval/function.h"
#include "core/arith.h"
#include "core/compare.h"

namespace zorva {

// ---------------------------------------------------------------------------
// The six operators

#define ARITH_NATIVE(ident, name, op) \
  ZNATIVE(ident) { arith_op(result, &args[0], &args[1], op); }

// Each line expands to a native that hands both arguments and the operator to arith_op, which
// writes result; all type handling and errors live there.
ARITH_NATIVE(add, "add", OP_ADD)
ARITH_NATIVE(subtract, "subtract", OP_SUBTRACT)
ARITH_NATIVE(multiply, "multiply", OP_MULTIPLY)
ARITH_NATIVE(divide, "divide", OP_DIVIDE)
ARITH_NATIVE(remainder, "remainder", OP_REMAINDER)
ARITH_NATIVE(power, "power", OP_POWER)

ZNATIVE(negate) {
  const Value* v = &args[0];
  switch (v->type) {
    // Negating through uint64_t wraps instead of overflowing, so the most negative integer negates
    // to itself. A time negates both parts, so they keep one sign. Any type not listed is returned
    // unchanged.
    case T_INTEGER: init_integer(result, (int64_t)(0 - (uint64_t)v->u.i)); return;
    case T_DECIMAL: init_decimal(result, -v->u.d); return;
    case T_PAIR: init_pair(result, (int64_t)(0 - (uint64_t)v->u.pair.x), (int64_t)(0 - (uint64_t)v->u.pair.y)); return;
    case T_TIME: init_time(result, (int64_t)(0 - (uint64_t)v->u.time.secs), -v->u.time.ns); return;
    case T_MONEY: init_money(result, (int64_t)(0 - (uint64_t)v->u.i)); return;
    default: *result = *v; return;
  }
}

ZNATIVE(absolute) {
  const Value* v = &args[0];
  // This uses the same wrapping negation as negate. Only integers and decimals change; pairs,
  // money, times and other values come back as given.
  if (v->type == T_INTEGER) init_integer(result, v->u.i < 0 ? (int64_t)(0 - (uint64_t)v->u.i) : v->u.i);
  else if (v->type == T_DECIMAL) init_decimal(result, std::fabs(v->u.d));
  else *result = *v;
}

// ---------------------------------------------------------------------------
// minimum and maximum

static void extreme(Value* result, const Value* a, const Value* b, bool want_max) {
  // Pairs are compared component by component: the minimum of 3x7 and 5x2 is 3x2.
  if (a->type == T_PAIR && b->type == T_PAIR) {
    auto pick = [want_max](int64_t x, int64_t y) { return want_max ? (x > y ? x : y) : (x < y ? x : y); };
    init_pair(result, pick(a->u.pair.x, b->u.pair.x), pick(a->u.pair.y, b->u.pair.y));
    return;
  }
  if (a->type == T_TUPLE && b->type == T_TUPLE) {
    int n = a->count > b->count ? a->count : b->count;
    if (n > 10) n = 10;
    Value r;
    init_none(&r);
    r.type = T_TUPLE;
    r.count = (uint8_t)n;
    for (int i = 0; i < n; i++) {
      uint8_t x = a->u.tup[i], y = b->u.tup[i];
      r.u.tup[i] = want_max ? (x > y ? x : y) : (x < y ? x : y);
    }
    if (n <= 3) r.u.tup[3] = 255;
    *result = r;
    return;
  }
  // On a tie (c == 0) both minimum and maximum return a, the first argument.
  int c = compare_values(a, b);
  *result = (want_max ? c < 0 : c > 0) ? *b : *a;
}

ZNATIVE(minimum) { extreme(result, &args[0], &args[1], false); }
ZNATIVE(maximum) { extreme(result, &args[0], &args[1], true); }

// ---------------------------------------------------------------------------
// Equality, ordering and logic

static bool in_same_family(int t) {
  // These are the types whose identity is a series. The T_FILE..T_TAG range depends on those types
  // being contiguous in the type enumeration.
  return t == T_STRING || t == T_BINARY || t == T_BLOCK || t == T_PAREN || (t >= T_FILE && t <= T_TAG);
}

#define TWO_ARGS \
  const Value* a = &args[0]; \
  const Value* b = &args[1]

ZNATIVE(equal_q) {
  TWO_ARGS;
  init_logic(result, values_equal(a, b, false));
}
ZNATIVE(not_equal_q) {
  TWO_ARGS;
  init_logic(result, !values_equal(a, b, false));
}
ZNATIVE(strict_equal_q) {
  TWO_ARGS;
  // Strict equality also requires the same type, so 1 and 1.0 can be equal but never strictly
  // equal.
  init_logic(result, a->type == b->type && values_equal(a, b, true));
}
ZNATIVE(strict_not_equal_q) {
  TWO_ARGS;
  init_logic(result, !(a->type == b->type && values_equal(a, b, true)));
}
ZNATIVE(same_q) {
  TWO_ARGS;
  // For series types, same? asks whether both values are the same series at the same index, not
  // whether the contents match. Two strings with equal text are therefore not the same. Other
  // types fall back to strict equality.
  if (in_same_family(a->type) && in_same_family(b->type))
    init_logic(result, a->u.ser == b->u.ser && a->index == b->index);
  else init_logic(result, values_equal(a, b, true));
}
ZNATIVE(lesser_q) {
  TWO_ARGS;
  init_logic(result, compare_values(a, b) < 0);
}
ZNATIVE(greater_q) {
  TWO_ARGS;
  init_logic(result, compare_values(a, b) > 0);
}
ZNATIVE(lesser_or_equal_q) {
  TWO_ARGS;
  init_logic(result, compare_values(a, b) <= 0);
}
ZNATIVE(greater_or_equal_q) {
  TWO_ARGS;
  init_logic(result, compare_values(a, b) >= 0);
}

ZNATIVE(not ) { init_logic(result, !is_truthy(&args[0])); }
// Both arguments arrive already evaluated, so && and || here decide only the result; they never
// skip evaluating the second argument.
ZNATIVE(and_t) {
  TWO_ARGS;
  init_logic(result, is_truthy(a) && is_truthy(b));
}
ZNATIVE(or_t) {
  TWO_ARGS;
  init_logic(result, is_truthy(a) || is_truthy(b));
}
ZNATIVE(xor_t) {
  TWO_ARGS;
  init_logic(result, is_truthy(a) != is_truthy(b));
}

// ---------------------------------------------------------------------------
// Predicates

ZNATIVE(even_q) {
  const Value* v = &args[0];
  // Only integers can be even or odd. On two's complement, -3 & 1 is 1, so negative odd numbers
  // test odd.
  init_logic(result, v->type == T_INTEGER && (v->u.i & 1) == 0);
}
ZNATIVE(odd_q) {
  const Value* v = &args[0];
  init_logic(result, v->type == T_INTEGER && (v->u.i & 1) != 0);
}
ZNATIVE(zero_q) {
  const Value* v = &args[0];
  // Only integers and decimals are tested; money or time zero answers false. -0.0 compares equal
  // to 0.0 and counts as zero.
  init_logic(result, (v->type == T_INTEGER && v->u.i == 0) || (v->type == T_DECIMAL && v->u.d == 0.0));
}
ZNATIVE(positive_q) {
  const Value* v = &args[0];
  init_logic(result, (v->type == T_INTEGER && v->u.i > 0) || (v->type == T_DECIMAL && v->u.d > 0.0));
}
ZNATIVE(negative_q) {
  const Value* v = &args[0];
  init_logic(result, (v->type == T_INTEGER && v->u.i < 0) || (v->type == T_DECIMAL && v->u.d < 0.0));
}

// ---------------------------------------------------------------------------
// round

ZNATIVE(round) {
  const Value* n = &args[0];
  long double x;
  switch (n->type) {
    // Every kind is brought to one long double in plain units: money is held as ten-thousandths
    // (12345 is 1.2345), and a time is its seconds plus nanoseconds.
    case T_INTEGER: x = (long double)n->u.i; break;
    case T_DECIMAL: x = n->u.d; break;
    case T_MONEY: x = (long double)n->u.i / 10000.0L; break;
    case T_TIME: x = (long double)n->u.time.secs + (long double)n->u.time.ns / 1e9L; break;
    default: *result = *n; return;
  }
  // e is the step to round to. An integer step keeps an integer result; a decimal, money or time
  // step makes decimal_kind, which gives a decimal result unless the input is money or time.
  long double e = 1;
  bool decimal_kind = false;
  Value* scale = nullptr;
  if (args.ref(REF(to), &scale) && scale) {
    switch (scale->type) {
      case T_INTEGER: e = (long double)scale->u.i; break;
      case T_DECIMAL:
        e = scale->u.d;
        decimal_kind = true;
        break;
      case T_MONEY:
        e = (long double)scale->u.i / 10000.0L;
        decimal_kind = true;
        break;
      case T_TIME:
        e = (long double)scale->u.time.secs + (long double)scale->u.time.ns / 1e9L;
        decimal_kind = true;
        break;
      default: break;
    }
  }
  // A zero step would make m infinite, so it is taken as 1. A step of an unhandled type already
  // leaves e at 1.
  if (e == 0) e = 1;
  // m counts steps of e; rounding picks a whole number of steps (mult), and o = mult * e maps it
  // back.
  long double m = x / e, mult;
  if (args.ref(REF(down))) mult = truncl(m);
  else if (args.ref(REF(floor))) mult = floorl(m);
  else if (args.ref(REF(ceiling))) mult = ceill(m);
  else {
    // Ties (frac exactly 0.5) are broken by refinement. The default picks the larger magnitude, so
    // 2.5 gives 3 and -2.5 (r = -3) gives -3. /half-down picks the smaller magnitude (-2.5 gives
    // -2). /half-ceiling always takes r + 1. /even takes whichever of r and r + 1 is even.
    long double r = floorl(m), frac = m - r;
    if (frac > 0.5L) mult = r + 1;
    else if (frac < 0.5L) mult = r;
    else if (args.ref(REF(even))) mult = fmodl(r, 2) == 0 ? r : r + 1;
    else if (args.ref(REF(half - down))) mult = fabsl(r) < fabsl(r + 1) ? r : r + 1;
    else if (args.ref(REF(half - ceiling))) mult = r + 1;
    else mult = fabsl(r) > fabsl(r + 1) ? r : r + 1;
  }
  // For example, round/to 7 5 gives m = 1.4, r = 1, frac 0.4, mult 1, so o = 5, an integer. With
  // /to 0.5 the result is a decimal.
  long double o = mult * e;
  switch (n->type) {
    // The result goes back to ten-thousandths so that money keeps its own type.
    case T_MONEY: init_money(result, round64((double)(o * 10000.0L))); return;
    case T_TIME: {
      // Whole seconds toward zero so both parts carry the sign of the time,
      // as every other time result does.
      long double whole = truncl(o);
      int64_t secs = round64((double)whole);
      // Rounding the nanoseconds can reach a full second: o = 1.9999999999 gives whole 1 and ns
      // 1000000000, which the carry below turns into 2 seconds and 0.
      int64_t ns = round64((double)((o - whole) * 1e9L));
      if (ns >= 1000000000) {
        secs++;
        ns -= 1000000000;
      }
      if (ns <= -1000000000) {
        secs--;
        ns += 1000000000;
      }
      init_time(result, secs, (int32_t)ns);
      return;
    }
    default:
      // The result type follows the step, not the input: round/to 7 0.5 yields a decimal even
      // though 7 is an integer.
      if (decimal_kind) init_decimal(result, (double)o);
      else init_integer(result, round64((double)o));
  }
}

// ---------------------------------------------------------------------------
// shift

ZNATIVE(shift) {
  const Value* data = &args[0];
  const Value* bits = &args[1];
  // Values that are not integers come back unchanged.
  if (data->type != T_INTEGER || bits->type != T_INTEGER) {
    *result = *data;
    return;
  }
  int64_t b = bits->u.i;
  if (b < 0) {
    // The count is taken modulo 64, so a shift of 65 acts as a shift of 1. A negative count shifts
    // right by its magnitude.
    unsigned n = (unsigned)((0 - (uint64_t)b) & 63);
    init_integer(result, data->u.i >> n);
  } else {
    unsigned n = (unsigned)(b & 63);
    // The left shift is done on uint64_t, so bits pushed past the top are dropped instead of
    // overflowing.
    init_integer(result, (int64_t)((uint64_t)data->u.i << n));
  }
}

// ---------------------------------------------------------------------------
// random

static uint64_t rng_state = 1;

// Setting the state restarts the stream, so the same seed yields the same draws again. Only 32
// bits of a seed reach the state.
static void rng_seed(uint32_t seed) { rng_state = seed; }

// Each call advances the state by a fixed step and mixes the sum into a 64-bit draw.
static uint64_t rng_next() {
  uint64_t z = (rng_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Fills eight bytes, retrying after short reads and EINTR. Any other failure falls back to the
// device, which continues from the bytes already gathered. If both fall short, an error is raised.
static uint64_t secure_next() {
  uint64_t x = 0;
  size_t got = 0;
  while (got < sizeof x) {
    ssize_t r = getrandom(reinterpret_cast<char*>(&x) + got, sizeof x - got, 0);
    if (r > 0) {
      got += (size_t)r;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  if (got == sizeof x) return x;
  // Kernels without getrandom still have the device.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (got < sizeof x) {
      ssize_t r = read(fd, reinterpret_cast<char*>(&x) + got, sizeof x - got);
      if (r > 0) got += (size_t)r;
      else if (!(r < 0 && errno == EINTR)) break;
    }
    close(fd);
  }
  if (got != sizeof x) raise_error("cannot-open", "/dev/urandom");
  return x;
}

// A uniform draw in 0..n-1 (n > 0), without modulo bias.
static uint64_t draw_below(uint64_t n, bool secure) {
  // limit is the largest multiple of n not above UINT64_MAX; draws at or above it are retried so
  // every remainder is equally likely. For n = 3, UINT64_MAX % 3 is 0, so only UINT64_MAX itself
  // is retried.
  uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  for (;;) {
    uint64_t x = secure ? secure_next() : rng_next();
    if (x < limit) return x % n;
  }
}

// A date seeds from its day count in seconds plus the time of day, minus the zone in minutes times
// 60. A time XORs its parts, and a decimal folds its bit pattern. Other types leave the state
// untouched.
static void seed_from(const Value* v) {
  switch (v->type) {
    case T_INTEGER: rng_seed((uint32_t)v->u.i); break;
    // `random/seed now` and friends: any value carrying a number seeds too.
    case T_DATE:
      rng_seed((uint32_t)((uint64_t)v->date_day * 86400u + (uint64_t)v->u.date.tod -
                          (uint64_t)((int64_t)v->u.date.zone * 60)));
      break;
    case T_TIME: rng_seed((uint32_t)(v->u.time.secs ^ v->u.time.ns)); break;
    case T_DECIMAL: {
      uint64_t bits;
      memcpy(&bits, &v->u.d, sizeof bits);
      rng_seed((uint32_t)(bits ^ (bits >> 32)));
      break;
    }
    case T_MONEY: rng_seed((uint32_t)v->u.i); break;
    default: break;
  }
}

ZNATIVE(random) {
  const Value* v = &args[0];
  // With /seed the argument is the seed, not a range; nothing is drawn and the result is none.
  if (args.ref(REF(seed))) {
    seed_from(v);
    init_none(result);
    return;
  }
  bool secure = args.ref(REF(secure));
  switch (v->type) {
    // An integer n draws 1..n, and n <= 0 gives 0. A pair draws y before x, and that order fixes
    // which draws each part gets after a seed.
    case T_INTEGER: init_integer(result, v->u.i <= 0 ? 0 : (int64_t)draw_below((uint64_t)v->u.i, secure) + 1); return;
    case T_PAIR: {
      int64_t y = v->u.pair.y <= 0 ? 0 : (int64_t)draw_below((uint64_t)v->u.pair.y, secure) + 1;
      int64_t x = v->u.pair.x <= 0 ? 0 : (int64_t)draw_below((uint64_t)v->u.pair.x, secure) + 1;
      init_pair(result, x, y);
      return;
    }
    // Each nonzero byte b becomes a draw in 0..b-1 (zero-based, unlike integers); zero bytes stay
    // zero, so 255.0.10 gives 0..254, 0, 0..9.
    case T_TUPLE: {
      Value r = *v;
      int n = r.count > 10 ? 10 : r.count;
      for (int i = 0; i < n; i++)
        if (r.u.tup[i]) r.u.tup[i] = (uint8_t)draw_below(r.u.tup[i], secure);
      *result = r;
      return;
    }
    default: *result = *v; return;
  }
}

// This seeds exactly as random/seed does and returns none.
ZNATIVE(random_seed) {
  seed_from(&args[0]);
  init_none(result);
}

}  // namespace zorva
