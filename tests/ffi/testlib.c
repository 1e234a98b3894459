/* A small C library for the foreign-interface cases: the shapes of call that
 * no system library shows plainly (small and large structs returned by
 * value, floats, texts handed back from static buffers, pointer fields that
 * C moves, many arguments) and a struct whose C layout the cases compare
 * with the declared one. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef struct { int x; int y; } Point;
typedef struct { double a; double b; } DoublePair;
typedef struct { int v[6]; } Six;
typedef struct { Point from; Point to; int tag; } Segment;
typedef struct { int v[30]; } Thirty;
typedef struct { char c; float f; double d; } Mixed;
typedef struct { const char* name; int len; } Named;

/* Declared in the cases as:
 *   c [char] pad1 [char] pad2 [char] pad3 [char] i [integer] d [decimal]
 *   s [string] p [struct! [x [integer] y [integer]]] f [float32] pad4 [integer] */
typedef struct {
  char c;
  int i;
  double d;
  const char* s;
  Point p;
  float f;
} Layout;

Point tl_make_point(int x, int y) { Point p = {x, y}; return p; }
DoublePair tl_make_pair(double a, double b) { DoublePair p = {a, b}; return p; }
Six tl_make_six(int base) {
  Six s;
  for (int i = 0; i < 6; i++) s.v[i] = base + i;
  return s;
}
Thirty tl_make_thirty(int base) {
  Thirty t;
  for (int i = 0; i < 30; i++) t.v[i] = base * i;
  return t;
}
Segment tl_make_segment(int x1, int y1, int x2, int y2) {
  Segment s = {{x1, y1}, {x2, y2}, 7};
  return s;
}
Mixed tl_make_mixed(char c, float f, double d) { Mixed m = {c, f, d}; return m; }

int tl_point_sum(const Point* p) { return p ? p->x + p->y : -1; }
/* Structs passed by value: in registers, and through memory. */
int tl_point_sum_value(Point p) { return p.x + p.y; }
int tl_segment_tag_value(int k, Segment s) { return k * s.tag + s.to.y; }
void tl_fill_point(Point* p, int x, int y) { p->x = x; p->y = y; }
int tl_segment_length2(const Segment* s) {
  int dx = s->to.x - s->from.x, dy = s->to.y - s->from.y;
  return dx * dx + dy * dy;
}

static Point shared_point;
Point* tl_shared_point(int x, int y) { shared_point.x = x; shared_point.y = y; return &shared_point; }
Point* tl_null_point(void) { return NULL; }

float tl_scale(float x, float k) { return x * k; }
double tl_mix(double a, int b, float c) { return a + b + c; }
int tl_is_even(int n) { return n % 2 == 0; }
char tl_next_char(char c) { return (char)(c + 1); }

/* One static buffer for every call: each result must be copied out. */
const char* tl_counter_text(void) {
  static char buf[32];
  static int n = 0;
  snprintf(buf, sizeof buf, "call %d", ++n);
  return buf;
}
const char* tl_maybe_text(int give) { return give ? "given" : NULL; }

void tl_name_it(Named* n) { n->name = "set by C"; n->len = 8; }
/* A pointer no one may follow. */
void tl_name_bad(Named* n) { n->name = (const char*)16; }
void tl_skip_word(Named* n) {
  const char* sp = n->name ? strchr(n->name, ' ') : NULL;
  n->name = sp ? sp + 1 : NULL;
}

int tl_sum20(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
             int a11, int a12, int a13, int a14, int a15, int a16, int a17, int a18, int a19, int a20) {
  return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16 + a17 +
         a18 + a19 + a20;
}

int tl_layout_size(void) { return (int)sizeof(Layout); }
int tl_layout_offset(int field) {
  switch (field) {
    case 0: return (int)offsetof(Layout, c);
    case 1: return (int)offsetof(Layout, i);
    case 2: return (int)offsetof(Layout, d);
    case 3: return (int)offsetof(Layout, s);
    case 4: return (int)offsetof(Layout, p);
    case 5: return (int)offsetof(Layout, f);
    default: return -1;
  }
}
/* Fills a Layout, so the cases see that the declared offsets are C's. */
void tl_fill_layout(Layout* l) {
  l->c = 'z';
  l->i = 123456;
  l->d = 2.5;
  l->s = "layout";
  l->p.x = 3;
  l->p.y = -4;
  l->f = 0.25f;
}
