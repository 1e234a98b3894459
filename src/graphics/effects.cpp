// The effect pipeline and the colour conversions. Each filter is a plain loop
// over the working copy's pixels; only rotation makes new buffers (one per
// quarter turn, each the image's own size).
#include "graphics/effects.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "core/context.h"
#include "core/series.h"
#include "core/spelling.h"

namespace zorva {

namespace {

// These are 3×3 weights in row-major order. For blur and sharpen, the number passed to convolve3
// equals the kernel's weight sum (5 and 4).
const int BLUR_KERNEL[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
const int SHARPEN_KERNEL[9] = {0, -1, 0, -1, 8, -1, 0, -1, 0};
const int EMBOSS_KERNEL[9] = {-1, -1, 0, -1, 0, 1, 0, 1, 1};

// apply_effects scans for any of these words. If there is none, it returns null without copying
// the image.
const sym::Word FILTER_WORDS[] = {sym::flip, sym::rotate,  sym::invert, sym::grayscale, sym::key,     sym::colorize,
                                  sym::blur, sym::sharpen, sym::luma,   sym::contrast,  sym::multiply};

bool is_word(const Value* v, sym::Word name) { return v && v->type == T_WORD && name_is(v->u.sym, name); }

// A colour argument: a tuple, or a word whose value is one.
const Value* colour_arg(const Value* v) {
  if (!v) return nullptr;
  if (v->type == T_TUPLE) return v;
  if (v->type == T_WORD) {
    const Value* val = lookup_word(v);
    if (val && val->type == T_TUPLE) return val;
  }
  return nullptr;
}

// Decimals are truncated, with NaN mapped to 0 and saturation at ±9.2e18. For a non-number this
// returns false and leaves *out untouched.
bool number_arg(const Value* v, int64_t* out) {
  if (!v) return false;
  if (v->type == T_INTEGER) {
    *out = v->u.i;
    return true;
  }
  if (v->type == T_DECIMAL) {
    double d = v->u.d;
    *out = std::isnan(d) ? 0 : d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : (int64_t)d;
    return true;
  }
  return false;
}

size_t pixel_count(const ImageRec* img) { return (size_t)img->width * img->height; }

// Each 4-byte pixel is reversed as one uint32, so the channels keep their order within a pixel.
void mirror_columns(ImageRec* img) {
  for (int y = 0; y < img->height; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(img->pixels + (size_t)y * img->width * 4);
    std::reverse(row, row + img->width);
  }
}

// Swaps rows pairwise from the outside in through one row buffer. The middle row of an odd height
// stays put.
void mirror_rows(ImageRec* img) {
  size_t stride = (size_t)img->width * 4;
  std::vector<uint8_t> tmp(stride);
  for (int y = 0, z = img->height - 1; y < z; y++, z--) {
    memcpy(tmp.data(), img->pixels + y * stride, stride);
    memcpy(img->pixels + y * stride, img->pixels + z * stride, stride);
    memcpy(img->pixels + z * stride, tmp.data(), stride);
  }
}

// One clockwise quarter turn: source (x, y) lands at (old height - 1 - y, x).
ImageRec* quarter_turn(const ImageRec* src) {
  ImageRec* dst = make_image_raw(src->height, src->width);
  for (int y = 0; y < src->height; y++)
    for (int x = 0; x < src->width; x++)
      memcpy(dst->pixels + ((size_t)x * dst->width + (src->height - 1 - y)) * 4,
             src->pixels + ((size_t)y * src->width + x) * 4, 4);
  return dst;
}

uint8_t clamp_byte(int64_t v) { return (uint8_t)std::clamp<int64_t>(v, 0, 255); }

// Scales each channel's distance from its mean by p/q. n=0 gives 18/18, leaving the image
// unchanged. n=100 gives 118/18: with mean 100 and value 110, (10·118)/18 = 65, giving 165. Values
// beyond ±128 saturate.
void contrast(ImageRec* img, int64_t n) {
  int64_t p, q;
  if (n >= 129) {
    p = 146;
    q = 18;
  } else if (n >= 0) {
    p = n + 18;
    q = 18;
  } else if (n >= -128) {
    p = 18;
    q = 25 - n;
  } else {
    p = 18;
    q = 153;
  }
  size_t count = pixel_count(img);
  for (int ch = 0; ch < 3; ch++) {
    int64_t sum = 0;
    for (size_t i = 0; i < count; i++) sum += img->pixels[i * 4 + ch];
    int64_t mean = sum / (int64_t)count;
    for (size_t i = 0; i < count; i++) {
      uint8_t& v = img->pixels[i * 4 + ch];
      v = clamp_byte(mean + ((v - mean) * p) / q);
    }
  }
}

}  // namespace

void emboss_image(ImageRec* img) {
  if (!img || !img->pixels || img->width < 1 || img->height < 1) return;
  convolve3(img, EMBOSS_KERNEL, 1, 127);
}

// Returns null for invalid input or when no filter word is present. Otherwise it returns a
// modified copy, with filters applied in block order and each reading the elements right after it.
ImageRec* apply_effects(const Value* effect, const Value* image) {
  if (!effect || effect->type != T_BLOCK || !image || image->type != T_IMAGE || !image->u.img || !image->u.img->pixels)
    return nullptr;
  const Value* items = series_values(effect->u.ser);
  int64_t n = effect->u.ser->length;
  int64_t start = std::clamp<int64_t>(effect->index, 0, n);
  bool any = false;
  for (int64_t i = start; i < n && !any; i++)
    for (sym::Word w : FILTER_WORDS)
      if (is_word(&items[i], w)) {
        any = true;
        break;
      }
  if (!any) return nullptr;

  ImageRec* img = copy_image(image->u.img);
  auto at = [&](int64_t i) -> const Value* { return i < n ? &items[i] : nullptr; };
  for (int64_t i = start; i < n; i++) {
    const Value* v = &items[i];
    if (v->type != T_WORD) continue;
    // Recomputed each step because rotate replaces img with a new buffer whose dimensions are
    // swapped.
    size_t count = pixel_count(img);
    uint8_t* px = img->pixels;
    if (is_word(v, sym::flip)) {
      // A pair chooses the axes: nonzero x mirrors left-right and nonzero y mirrors top-bottom.
      // Without a pair, the image is mirrored left-right only.
      const Value* a = at(i + 1);
      if (a && a->type == T_PAIR) {
        if (a->u.pair.x != 0) mirror_columns(img);
        if (a->u.pair.y != 0) mirror_rows(img);
        i++;
      } else {
        mirror_columns(img);
      }
    } else if (is_word(v, sym::rotate)) {
      int64_t angle;
      if (number_arg(at(i + 1), &angle)) {
        int64_t a = angle % 360;
        // Rounds to the nearest quarter turn: 100 gives 1, 135 gives 2, and -90 gives -1, which is
        // then normalised to 3 clockwise turns.
        int64_t quarters = a + 45 >= 0 ? (a + 45) / 90 : -((-(a + 45) + 89) / 90);
        for (int turns = (int)(((quarters % 4) + 4) % 4); turns > 0; turns--) img = quarter_turn(img);
      }
      // The next element is skipped even when it is not a number.
      i++;
    } else if (is_word(v, sym::invert)) {
      for (size_t k = 0; k < count; k++)
        for (int ch = 0; ch < 3; ch++) px[k * 4 + ch] = (uint8_t)(255 - px[k * 4 + ch]);
    } else if (is_word(v, sym::grayscale)) {
      for (size_t k = 0; k < count; k++) {
        uint8_t* p = px + k * 4;
        // Uses 30/59/11 percent weights, so pure red (255,0,0) becomes 76.
        uint8_t g = (uint8_t)((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100);
        p[0] = p[1] = p[2] = g;
      }
    } else if (is_word(v, sym::key)) {
      // Without a colour nothing is consumed. Pixels that match exactly get their fourth byte set
      // to 255.
      const Value* c = colour_arg(at(i + 1));
      if (!c) continue;
      i++;
      for (size_t k = 0; k < count; k++) {
        uint8_t* p = px + k * 4;
        if (p[0] == c->u.tup[0] && p[1] == c->u.tup[1] && p[2] == c->u.tup[2]) p[3] = 255;
      }
    } else if (is_word(v, sym::colorize)) {
      const Value* c = colour_arg(at(i + 1));
      if (!c || !at(i + 2)) continue;
      int64_t s;
      // A non-number strength gives 128. Blending 0 toward 255 at s=128 gives (255·128)/255 = 128.
      if (!number_arg(at(i + 2), &s)) s = 128;
      s = std::clamp<int64_t>(s, 0, 255);
      i += 2;
      for (size_t k = 0; k < count; k++)
        for (int ch = 0; ch < 3; ch++) {
          uint8_t& b = px[k * 4 + ch];
          b = (uint8_t)((b * (255 - s) + c->u.tup[ch] * s) / 255);
        }
    } else if (is_word(v, sym::blur)) {
      convolve3(img, BLUR_KERNEL, 5);
    } else if (is_word(v, sym::sharpen)) {
      convolve3(img, SHARPEN_KERNEL, 4);
    } else if (is_word(v, sym::luma)) {
      int64_t amount;
      if (!number_arg(at(i + 1), &amount)) amount = 0;
      i++;
      // Adds the amount to each channel and clamps the result into 0..255. The next element is
      // consumed even when it is not a number.
      amount = std::clamp<int64_t>(amount, -256, 256);
      for (size_t k = 0; k < count; k++)
        for (int ch = 0; ch < 3; ch++) px[k * 4 + ch] = clamp_byte(px[k * 4 + ch] + amount);
    } else if (is_word(v, sym::multiply)) {
      const Value* c = colour_arg(at(i + 1));
      i++;
      if (!c) continue;
      for (size_t k = 0; k < count; k++)
        for (int ch = 0; ch < 3; ch++) {
          uint8_t& b = px[k * 4 + ch];
          // Computes the channel times the colour over 128, so 128 keeps a channel as is and 64
          // halves it: 100·64/128 = 50.
          int prod = b * c->u.tup[ch];
          b = prod > 32767 ? 255 : clamp_byte(prod / 128);
        }
    } else if (is_word(v, sym::contrast)) {
      int64_t amount;
      if (!number_arg(at(i + 1), &amount)) amount = 0;
      i++;
      contrast(img, amount);
    }
  }
  return img;
}

// Non-tuples are copied unchanged, and missing components count as 0. The hue is mapped from
// degrees to 0..255: pure green gives 120·255/360 = 85. A coloured hue of 0 becomes 360, giving
// 255, while greys keep 0. The 0.0001 keeps exact results from truncating one low.
void rgb_to_hsv(Value* out, const Value* rgb) {
  if (rgb->type != T_TUPLE) {
    *out = *rgb;
    return;
  }
  double r = (rgb->count > 0 ? rgb->u.tup[0] : 0) / 255.0;
  double g = (rgb->count > 1 ? rgb->u.tup[1] : 0) / 255.0;
  double b = (rgb->count > 2 ? rgb->u.tup[2] : 0) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double delta = mx - mn;
  double s = mx == 0 ? 0 : delta / mx;
  double h = 0;
  if (delta > 0) {
    if (r == mx) h = 60 * (g - b) / delta;
    else if (g == mx) h = 60 * ((b - r) / delta + 2);
    else h = 60 * ((r - g) / delta + 4);
    if (h < 0) h += 360;
    if (h == 0) h = 360;
  }
  init_tuple(out, (int)(h * 255 / 360), (int)(s * 255 + 0.0001), (int)(mx * 255 + 0.0001), 255);
}

// Converts the hue byte back to degrees, so 255 becomes 360 and falls into the last branch with x
// = 0, giving red. Each channel is rounded and clamped into 0..255.
void hsv_to_rgb(Value* out, const Value* hsv) {
  if (hsv->type != T_TUPLE) {
    *out = *hsv;
    return;
  }
  double h = (hsv->count > 0 ? hsv->u.tup[0] : 0) * 360.0 / 255;
  double s = (hsv->count > 1 ? hsv->u.tup[1] : 0) / 255.0;
  double v = (hsv->count > 2 ? hsv->u.tup[2] : 0) / 255.0;
  double k = v * s;
  double x = k * (1 - std::fabs(std::fmod(h / 60, 2) - 1));
  double m = v - k;
  double r, g, b;
  if (h < 60) {
    r = k;
    g = x;
    b = 0;
  } else if (h < 120) {
    r = x;
    g = k;
    b = 0;
  } else if (h < 180) {
    r = 0;
    g = k;
    b = x;
  } else if (h < 240) {
    r = 0;
    g = x;
    b = k;
  } else if (h < 300) {
    r = x;
    g = 0;
    b = k;
  } else {
    r = k;
    g = 0;
    b = x;
  }
  auto byte = [m](double c) { return (int)std::clamp((c + m) * 255 + 0.5, 0.0, 255.0); };
  init_tuple(out, byte(r), byte(g), byte(b), 255);
}

}  // namespace zorva
