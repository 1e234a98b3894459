# A 4000x3000 PNG (a gradient, written first) loaded and saved again (Pillow);
# the answer is the size of what was read back and whether the file was written.
import os, random
from PIL import Image, ImageDraw
f = "/tmp/pil-bench-%d.png" % random.randrange(10**9)
img = Image.new("RGBA", (4000, 3000))
d = ImageDraw.Draw(img)
for y in range(3000):
    u = y * 255 // 2999
    d.line([0, y, 3999, y], fill=((255 * (255 - u)) // 255, (200 * (255 - u) + 60 * u) // 255, (200 * u) // 255, 255))
img.save(f, compress_level=6)
del img, d
img = Image.open(f)
img.load()
img.save(f, compress_level=6)
print("%dx%d %s" % (img.size[0], img.size[1], "true" if os.path.getsize(f) > 1000 else "false"))
os.remove(f)
