// `make`, `construct` and `with`: building new values of a datatype.
//
// make dispatches on its first argument: a datatype builds from the spec, an
// object is a prototype, and a series value asks for a new empty series of its
// type. Rows that are plain conversions defer to convert_value, so make and to
// agree wherever they should. Objects and functions are built by the
// evaluator's make_object and make_function; routines, structs and face
// images by hooks that the foreign interface and the view engine install.
#include "natives/make.h"
#include <cstdio>
#include "core/series.h"
#include "core/spelling.h"
#include "eval/error.h"
#include "eval/function.h"
#include "eval/object.h"
#include "natives/byte_view.h"
#include "core/calendar.h"
#include "core/compare.h"
#include "natives/convert.h"
#include "text/mold.h"

namespace zorva {

bool (*make_routine_hook)(Value* out, const Value* args, int count) = nullptr;
bool (*make_struct_hook)(Value* out, const Value* spec, const Value* init) = nullptr;
bool (*face_to_image_hook)(Value* out, const Value* face) = nullptr;
bool (*struct_to_binary_hook)(Value* out, const Value* st) = nullptr;

// Images larger than this many pixels are refused: pixel positions are 32-bit
// and a request that large is a mistake, not a picture.
static const int64_t IMAGE_PIXELS_MAX = (int64_t)1 << 28;

static int64_t image_side(int64_t n) { return n < 1 ? 1 : n; }

static void new_image(Value* out, int64_t w, int64_t h) {
  w = image_side(w);
  h = image_side(h);
  if (w > IMAGE_PIXELS_MAX || h > IMAGE_PIXELS_MAX || w * h > IMAGE_PIXELS_MAX) {
    char text[64];
    snprintf(text, sizeof text, "%lldx%lld", (long long)w, (long long)h);
    raise_error("out-of-range", text);
  }
  init_image(out, (int)w, (int)h);
}

static void size_of_spec(const Value* v, int64_t* w, int64_t* h) {
  if (v->type == T_PAIR) {
    *w = v->u.pair.x;
    *h = v->u.pair.y;
  } else if (v->type == T_INTEGER) {
    *w = *h = v->u.i;
  } else {
    *w = *h = 1;
  }
}

static void make_image_value(Value* out, const Value* spec) {
  int64_t w = 1, h = 1;
  switch (spec->type) {
    case T_PAIR:
    case T_INTEGER:
      size_of_spec(spec, &w, &h);
      new_image(out, w, h);
      return;
    case T_IMAGE: *out = *spec; return;
    case T_BLOCK: {
      Series* s = spec->u.ser;
      int64_t at = spec->index < 0 ? 0 : spec->index;
      int64_t n = s && at < s->length ? s->length - at : 0;
      if (n < 1) break;
      Value items[3];
      for (int i = 0; i < 3; i++) {
        if (i < n) items[i] = series_values(s)[at + i];
        else init_none(&items[i]);
      }
      size_of_spec(&items[0], &w, &h);
      new_image(out, w, h);
      uint8_t px[4] = {0, 0, 0, 0};
      if (items[1].type == T_TUPLE) {
        const Value& t = items[1];
        px[0] = t.u.tup[0];
        px[1] = t.u.tup[1];
        px[2] = t.u.tup[2];
        if (t.count >= 4) px[3] = t.u.tup[3];
      }
      if (items[2].type == T_INTEGER) px[3] = (uint8_t)items[2].u.i;
      ImageRec* img = out->u.img;
      int64_t pixels = (int64_t)img->width * img->height;
      for (int64_t i = 0; i < pixels; i++)
        for (int k = 0; k < 4; k++) img->pixels[i * 4 + k] = px[k];
      return;
    }
    default: break;
  }
  new_image(out, 1, 1);
}

static void make_function_value(Value* out, NativeArgs& args) {
  Value spec, body;
  const Value* a1 = &args[1];
  if (args.count >= 3) {
    spec = *a1;
    body = *&args[2];
  } else if (a1->type == T_BLOCK && a1->u.ser && a1->u.ser->length - a1->index >= 2) {
    // make function! [spec body]
    spec = series_values(a1->u.ser)[a1->index];
    body = series_values(a1->u.ser)[a1->index + 1];
  } else {
    spec = *a1;
    init_none(&body);
  }
  if (spec.type != T_BLOCK) init_block(&spec);
  if (body.type != T_BLOCK) init_block(&body);
  init_function(out, make_function(&spec, &body));
}

static bool has_library(NativeArgs& args) {
  for (int i = 1; i < args.count; i++)
    if (args[i].type == T_LIBRARY) return true;
  return false;
}

// make error! raises the error it describes, so that script functions
// (cause-error, assert) can raise errors of their own: a text is the id; a
// block holds the category, the id and up to two argument values, as in
// [user oops "why"] (a block of one value holds just the id). none as an
// argument is no argument.
[[noreturn]] static void raise_made_error(const Value* spec) {
  const char* text[3] = {nullptr, nullptr, nullptr};
  if ((spec->type == T_BLOCK || spec->type == T_PAREN) && spec->u.ser) {
    Series* s = spec->u.ser;
    int32_t from = spec->index < 0 ? 0 : spec->index;
    int32_t n = from < s->length ? s->length - from : 0;
    int32_t first = n >= 2 ? from + 1 : from;
    for (int i = 0; i < 3 && first + i < s->length && n > 0; i++) {
      const Value* v = series_at(s, first + i);
      if (v->type != T_NONE) text[i] = mold_to_text(v, false);
    }
    raise_error(text[0], text[1], text[2]);
  }
  if (spec->type != T_NONE) text[0] = mold_to_text(spec, false);
  raise_error(text[0]);
}

static void make_from_datatype(Value* out, uint32_t type, NativeArgs& args) {
  const Value* spec = &args[1];
  switch (type) {
    case T_INTEGER:
      if (spec->type == T_INTEGER) *out = *spec;
      else init_integer(out, 0);
      return;
    case T_DECIMAL:
      if (spec->type == T_DECIMAL) *out = *spec;
      else init_decimal(out, 0.0);
      return;
    case T_STRING:
      if (spec->type == T_INTEGER) make_empty_series(out, T_STRING, spec);
      else mold_to_string(out, spec, false);
      return;
    case T_BINARY:
      if (spec->type == T_STRING) {
        ByteView b = bytes_from_position(spec);
        init_binary(out, b.p, b.n);
      } else if (spec->type == T_BINARY) {
        *out = *spec;
      } else {
        make_empty_series(out, T_BINARY, spec);
      }
      return;
    case T_BLOCK:
      if (spec->type == T_INTEGER) make_empty_series(out, T_BLOCK, spec);
      else if (spec->type == T_BLOCK) *out = *spec;
      else {
        Value held = *spec;
        init_block(out);
        series_append_value(out->u.ser, &held);
      }
      return;
    case T_FILE:
      if (spec->type == T_STRING) {
        ByteView b = bytes_from_position(spec);
        init_text(out, T_FILE, reinterpret_cast<const char*>(b.p ? b.p : reinterpret_cast<const uint8_t*>("")), b.n);
      } else {
        Value form;
        mold_to_string(&form, spec, false);
        ByteView b = bytes_from_position(&form);
        init_text(out, T_FILE, reinterpret_cast<const char*>(b.p ? b.p : reinterpret_cast<const uint8_t*>("")), b.n);
      }
      return;
    case T_OBJECT: make_object(out, nullptr, spec); return;
    case T_FUNCTION: make_function_value(out, args); return;
    case T_TIME:
      if ((spec->type == T_BLOCK || spec->type == T_PAREN) && time_from_block(out, spec)) return;
      convert_value(out, T_TIME, spec);
      return;
    case T_DATE: convert_value(out, T_DATE, spec); return;
    case T_IMAGE: make_image_value(out, spec); return;
    case T_ERROR: raise_made_error(spec);
    case T_BITSET: {
      Value none_v;
      init_none(&none_v);
      bool usable = spec->type == T_STRING || spec->type == T_BLOCK || spec->type == T_PAREN;
      make_charset(out, usable ? spec : &none_v);
      return;
    }
    case T_ROUTINE:
      if (!has_library(args) || !make_routine_hook || !make_routine_hook(out, args.slots, args.count))
        raise_error("invalid-arg", "routine!");
      return;
    case T_STRUCT:
      if (spec->type != T_BLOCK || !make_struct_hook || !make_struct_hook(out, spec, &args[2]))
        raise_error("invalid-arg", "struct!");
      return;
    default:
      // Series types take an integer as a size hint; everything else converts.
      if (spec->type == T_INTEGER && (is_string_type((int)type) || is_block_type((int)type))) {
        make_empty_series(out, (Type)type, spec);
        return;
      }
      convert_value(out, type, spec);
      return;
  }
}

ZNATIVE(make) {
  const Value* type = &args[0];
  switch (type->type) {
    case T_DATATYPE: make_from_datatype(result, type->u.dtype, args); return;
    case T_OBJECT: {
      Value proto = *type;
      make_object(result, &proto, &args[1]);
      return;
    }
    case T_STRING:
    case T_BINARY:
    case T_BLOCK:
    case T_PAREN: make_empty_series(result, (Type)type->type, &args[1]); return;
    default: init_none(result); return;
  }
}

// to image!: a face object rendered into an image; every other value unchanged.
bool face_to_image(Value* out, const Value* v) {
  return v->type == T_OBJECT && face_to_image_hook && face_to_image_hook(out, v);
}

}  // namespace zorva
