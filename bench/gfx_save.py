# A 1024x768 drawing saved as PNG (and its file read back for its size).
import os, random
from PIL import Image, ImageDraw
img = Image.new("RGBA", (1024, 768))
d = ImageDraw.Draw(img)
for y in range(768):
    u = y * 255 // 767
    d.line([0, y, 1023, y], fill=((255 * (255 - u)) // 255, (200 * (255 - u) + 60 * u) // 255, (200 * u) // 255, 255))
d.ellipse([212, 84, 812, 684], fill=(200, 30, 30, 255))
d.line([0, 0, 1023, 767], fill=(0, 0, 0, 255), width=5)
f = "/tmp/pil-bench-%d.png" % random.randrange(10**9)
img.save(f, compress_level=6)
print("%dx%d %s" % (img.size[0], img.size[1], "true" if os.path.getsize(f) > 1000 else "false"))
os.remove(f)
