// Fuzz target: the draw dialect and the image effects. The input bytes choose
// blocks of draw commands and effect words mixed with values of every kind
// (pairs and numbers at the edges of the integer range, colours, none, words,
// strings, nested blocks, an image), painted on small images by `draw` and by
// faces rendered with `to image!`. The dialects raise no errors of their own:
// any script error is a finding's symptom only when it is not out-of-range or
// no-memory; a crash, a sanitizer report or a hang (the images are small, so
// a shape's cost must not follow its coordinates) is a finding.
#include <cstdio>
#include <string>
#include "gen.h"
#include "harness.h"

namespace {

const char* const kCommands[] = {
    "pen",     "fill-pen", "line-width", "color",    "flood",     "emboss",       "line",  "box",
    "polygon", "circle",   "ellipse",    "triangle", "curve",     "spline",       "image", "gradient",
    "text",    "font",     "translate",  "scale",    "rotate",    "skew",         "clip",  "push",
    "pop",     "reset",    "anti-alias", "line-cap", "line-join", "line-pattern", "arc"};
const char* const kEffects[] = {"flip", "rotate",  "invert", "grayscale", "key",      "colorize",
                                "blur", "sharpen", "luma",   "contrast",  "multiply", "fit",
                                "tile", "crop",    "draw",   "gradient",  "emboss",   "arrow"};
const char* const kWords[] = {"closed", "round", "square", "projecting", "butt",  "off",    "on",
                              "none",   "false", "true",   "center",     "right", "middle", "top",
                              "bottom", "left",  "bevel",  "img",        "red",   "size:",  "undefined-word"};
const char* const kSizes[] = {"1x1", "3x2", "8x8", "16x12", "0x0", "-5x3", "40x1", "1x40"};

std::string pair(fuzz::Gen& g) {
  static const char* const small[] = {"0", "1", "2", "3", "5", "8", "15", "-1", "-7", "20", "39"};
  static const char* const far[] = {
      "1000000000", "-1000000000", "9223372036854775807", "-9223372036854775808", "4611686018427387904",
      "2147483647", "100000"};
  auto part = [&] { return g.pick(4) == 0 ? std::string(g.one_of(far)) : std::string(g.one_of(small)); };
  return part() + "x" + part();
}

void value(fuzz::Gen& g, int depth);

void block(fuzz::Gen& g, int depth, bool effects) {
  g.put("[");
  int n = g.pick(12);
  for (int i = 0; i < n && g.more(); i++) {
    switch (g.pick(4)) {
      case 0: g.put(effects ? g.one_of(kEffects) : g.one_of(kCommands)); break;
      case 1: g.put(g.one_of(kCommands)); break;
      default: value(g, depth + 1); break;
    }
  }
  g.out += "]";
}

void value(fuzz::Gen& g, int depth) {
  switch (g.pick(10)) {
    case 0:
    case 1:
    case 2: g.put(pair(g)); break;
    case 3: g.put(g.integer()); break;
    case 4: g.put(g.decimal()); break;
    case 5: {
      static const char* const colours[] = {"255.0.0", "0.0.0", "255.255.255", "1.2.3.4", "10.20", "9.9.9.9.9"};
      g.put(g.one_of(colours));
      break;
    }
    case 6: g.put(g.one_of(kWords)); break;
    case 7: g.put(g.string_literal()); break;
    case 8:
      if (depth < 3) block(g, depth, false);
      else g.put("[]");
      break;
    default: g.put(g.other_literal()); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start({});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  fuzz::Gen g(p);
  g.put("img: make image! [3x2 10.200.30] poke img 2 0.0.0.255 red: 255.0.0");
  while (g.more() && g.out.size() < 3000) {
    switch (g.pick(3)) {
      case 0:
        g.put(std::string("draw ") + g.one_of(kSizes));
        block(g, 0, false);
        break;
      case 1:
        g.put("draw img");
        block(g, 0, false);
        break;
      default:
        g.put(std::string("to image! make object! [size: ") + g.one_of(kSizes) + " image: img color: 1.2.3 effect:");
        block(g, 0, true);
        g.put("edge: make object! [color: 9.9.9 size: 1x1 effect: 'bevel] text: \"Ab!\"]");
        break;
    }
  }
  if (fuzz::verbose()) fprintf(stderr, ">> %s\n", g.out.c_str());
  fuzz::run_source(g.out.data(), g.out.size());
  return 0;
}
