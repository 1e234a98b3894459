// Mathematical functions and the series extremes.
//
// The functions take an integer! or decimal! and always answer a decimal!;
// domain errors give the math library's NaN or infinity, never a script
// error. Angles are in degrees unless /radians is given: then the argument of
// sine, cosine and tangent, and the result of the arc functions, are radians.
#include <cmath>
#include "core/series.h"
#include "eval/function.h"
#include "natives/compare.h"
#include "natives/native_args.h"

namespace zorva {

static const double PI = 3.141592653589793;
static const double LN2 = 0.6931471805599453;

// False (result none) when the argument is not a number.
static bool number_arg(const Value* args, int count, double* x) {
  const Value* v = nat_arg(args, count, 0);
  if (v->type == T_INTEGER) { *x = (double)v->u.i; return true; }
  if (v->type == T_DECIMAL) { *x = v->u.d; return true; }
  return false;
}

#define MATH_NATIVE(ident, name, expr)               \
  ZNATIVE_NAMED(ident, name) {                       \
    double x;                                        \
    if (number_arg(args, count, &x)) init_decimal(result, (expr)); \
  }

MATH_NATIVE(square_root, "square-root", std::sqrt(x))
MATH_NATIVE(exp_, "exp", std::exp(x))
MATH_NATIVE(log_e, "log-e", std::log(x))
MATH_NATIVE(log_10, "log-10", std::log10(x))
MATH_NATIVE(log_2, "log-2", std::log(x) / LN2)

static double angle_in(double x, Value* args, int count) {
  return ref_given(args, count, "radians") ? x : x * PI / 180;
}
static double angle_out(double r, Value* args, int count) {
  return ref_given(args, count, "radians") ? r : r * 180 / PI;
}

MATH_NATIVE(sine, "sine", std::sin(angle_in(x, args, count)))
MATH_NATIVE(cosine, "cosine", std::cos(angle_in(x, args, count)))
MATH_NATIVE(tangent, "tangent", std::tan(angle_in(x, args, count)))
MATH_NATIVE(arcsine, "arcsine", angle_out(std::asin(x), args, count))
MATH_NATIVE(arccosine, "arccosine", angle_out(std::acos(x), args, count))
MATH_NATIVE(arctangent, "arctangent", angle_out(std::atan(x), args, count))

// minimum-of / maximum-of: the first strictly smaller (greater) element wins;
// the answer is a block of the element and its 1-based position counted from
// the series' head. The scan starts at the series' position.
static void series_extreme(Value* result, const Value* s, bool want_max) {
  int t = s->type;
  bool values = is_block_type(t), chars = is_string_type(t), bytes = t == T_BINARY;
  if (!(values || chars || bytes) || !s->u.ser) return;
  Series* ser = s->u.ser;
  int64_t start = s->index < 0 ? 0 : s->index;
  Value best, cur;
  int64_t best_pos = -1;
  for (int64_t i = start; i < ser->length; i++) {
    if (values) cur = series_values(ser)[i];
    else if (chars) init_char(&cur, series_bytes(ser)[i]);
    else init_integer(&cur, series_bytes(ser)[i]);
    if (best_pos < 0) { best = cur; best_pos = i; continue; }
    int c = compare_values(&cur, &best);
    if (want_max ? c > 0 : c < 0) { best = cur; best_pos = i; }
  }
  init_block(result);
  if (best_pos < 0) return;
  series_append_value(result->u.ser, &best);
  Value pos;
  init_integer(&pos, best_pos + 1);
  series_append_value(result->u.ser, &pos);
}

ZNATIVE_NAMED(minimum_of, "minimum-of") { series_extreme(result, nat_arg(args, count, 0), false); }
ZNATIVE_NAMED(maximum_of, "maximum-of") { series_extreme(result, nat_arg(args, count, 0), true); }

}  // namespace zorva
