// The edge layer shared by the window renderer and `to image!`; see
// face_edge.h for the rule and why there is only one.
#include "graphics/face_edge.h"
#include "core/context.h"
#include "core/spelling.h"

namespace zorva {

bool edge_frame_colour(const Value* edge, Rgb* colour) {
  if (!edge || edge->type != T_OBJECT || !edge->u.obj) return false;
  auto field = [&](sym::Word name) { return ctx_find_value(edge->u.obj, spelling_of(name)); };
  const Value* size = field(sym::size);
  const Value* c = field(sym::color);
  const Value* effect = field(sym::effect);
  const Value* image = field(sym::image);
  if (!size || size->type != T_PAIR || (size->u.pair.x <= 0 && size->u.pair.y <= 0)) return false;
  if (!c || c->type != T_TUPLE) return false;
  if (!(effect && effect->type == T_WORD) && !(image && image->type == T_IMAGE)) return false;
  *colour = Rgb{c->u.tup[0], c->u.tup[1], c->u.tup[2]};
  return true;
}

void paint_edge_frame(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Rgb colour) {
  if (x2 < x1 || y2 < y1) return;
  fill_rect(c, x1, y1, x2, y1, colour);
  fill_rect(c, x1, y2, x2, y2, colour);
  fill_rect(c, x1, y1, x1, y2, colour);
  fill_rect(c, x2, y1, x2, y2, colour);
}

}  // namespace zorva
