# 2 000 anti-aliased filled and stroked polygons (five points each) on
# 1024x768: Pillow draws aliased only, so it draws at four times the size and
# scales down, the usual way to smooth its edges.
from PIL import Image, ImageDraw
seed = 7
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
S = 4
img = Image.new("RGB", (1024 * S, 768 * S))
d = ImageDraw.Draw(img)
for k in range(2000):
    x = rnd(1024); y = rnd(768)
    fill = (rnd(256), rnd(256), rnd(256))
    pts = [((x + rnd(80) - 40) * S, (y + rnd(80) - 40) * S) for p in range(5)]
    d.polygon(pts, fill=fill)
    d.line(pts + [pts[0]], fill=(255, 255, 255), width=S)
img = img.resize((1024, 768), Image.BOX)
print("%dx%d %d" % (img.size[0], img.size[1], 2000))
