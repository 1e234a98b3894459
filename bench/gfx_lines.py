# 20 000 anti-aliased lines between random points of a 1024x768 canvas (most
# of them long) and 5 000 filled circles, saved as PNG (pycairo). Pixel
# centres are at half coordinates, as in the draw dialect; each circle is
# filled and outlined in its colour, as the dialect paints a filled circle.
import math, os, random
import cairo
seed = 11
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, 1024, 768)
cr = cairo.Context(surf)
cr.set_source_rgb(0, 0, 0)
cr.paint()
cr.set_line_width(1)
for _ in range(20000):
    cr.set_source_rgb(rnd(256) / 255, rnd(256) / 255, rnd(256) / 255)
    cr.move_to(rnd(1024) + 0.5, rnd(768) + 0.5)
    cr.line_to(rnd(1024) + 0.5, rnd(768) + 0.5)
    cr.stroke()
for _ in range(5000):
    cr.set_source_rgb(rnd(256) / 255, rnd(256) / 255, rnd(256) / 255)
    x = rnd(1024) + 0.5; y = rnd(768) + 0.5
    cr.arc(x, y, 2 + rnd(30), 0, 2 * math.pi)
    cr.fill_preserve()
    cr.stroke()
f = "/tmp/cairo-bench-%d.png" % random.randrange(10**9)
surf.write_to_png(f)
print("%dx%d %s" % (surf.get_width(), surf.get_height(), "true" if os.path.getsize(f) > 100000 else "false"))
os.remove(f)
