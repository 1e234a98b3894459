// Mathematical functions and the series extremes.
//
// The functions take an integer! or decimal! and always answer a decimal!;
// domain errors give the math library's NaN or infinity, never a script
// error. Angles are in degrees unless /radians is given: then the argument of
// sine, cosine and tangent, and the result of the arc functions, are radians.
#include <cmath>
#include "core/series.h"
#include "eval/function.h"
#include "core/compare.h"

namespace zorva {

static const double PI = 3.141592653589793;
static const double LN2 = 0.6931471805599453;

// False (result none) when the argument is not a number.
static bool number_arg(NativeArgs& args, double* x) {
  const Value* v = &args[0];
  if (v->type == T_INTEGER) {
    *x = (double)v->u.i;
    return true;
  }
  if (v->type == T_DECIMAL) {
    *x = v->u.d;
    return true;
  }
  return false;
}

#define MATH_NATIVE(ident, name, expr) \
  ZNATIVE(ident) { \
    double x; \
    if (number_arg(args, &x)) init_decimal(result, (expr)); \
  }

MATH_NATIVE(square_root, "square-root", std::sqrt(x))
MATH_NATIVE(exp, "exp", std::exp(x))
MATH_NATIVE(log_e, "log-e", std::log(x))
MATH_NATIVE(log_10, "log-10", std::log10(x))
MATH_NATIVE(log_2, "log-2", std::log(x) / LN2)

template <class Row>
static double angle_in(double x, NativeArgs& args) {
  return args.ref(REF_IN(Row, radians)) ? x : x * PI / 180;
}
template <class Row>
static double angle_out(double r, NativeArgs& args) {
  return args.ref(REF_IN(Row, radians)) ? r : r * 180 / PI;
}

MATH_NATIVE(sine, "sine", std::sin(angle_in<native_sine>(x, args)))
MATH_NATIVE(cosine, "cosine", std::cos(angle_in<native_cosine>(x, args)))
MATH_NATIVE(tangent, "tangent", std::tan(angle_in<native_tangent>(x, args)))
MATH_NATIVE(arcsine, "arcsine", angle_out<native_arcsine>(std::asin(x), args))
MATH_NATIVE(arccosine, "arccosine", angle_out<native_arccosine>(std::acos(x), args))
MATH_NATIVE(arctangent, "arctangent", angle_out<native_arctangent>(std::atan(x), args))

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
    if (best_pos < 0) {
      best = cur;
      best_pos = i;
      continue;
    }
    int c = compare_values(&cur, &best);
    if (want_max ? c > 0 : c < 0) {
      best = cur;
      best_pos = i;
    }
  }
  init_block(result);
  if (best_pos < 0) return;
  series_append_value(result->u.ser, &best);
  Value pos;
  init_integer(&pos, best_pos + 1);
  series_append_value(result->u.ser, &pos);
}

ZNATIVE(minimum_of) { series_extreme(result, &args[0], false); }
ZNATIVE(maximum_of) { series_extreme(result, &args[0], true); }

}  // namespace zorva
