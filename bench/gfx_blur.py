# Blur and grey on a 2000x2000 image (Pillow: a 3x3 kernel filter and the
# grey conversion); the answer is the size and whether a pixel came out grey.
from PIL import Image, ImageDraw, ImageFilter, ImageOps
img = Image.new("RGB", (2000, 2000))
d = ImageDraw.Draw(img)
for y in range(2000):
    u = y * 255 // 1999
    d.line([0, y, 1999, y], fill=((255 * (255 - u)) // 255, (200 * (255 - u) + 60 * u) // 255, (200 * u) // 255))
img = img.filter(ImageFilter.Kernel((3, 3), [0, 1, 0, 1, 1, 1, 0, 1, 0], 5))
img = ImageOps.grayscale(img).convert("RGB")
p = img.getpixel((1000, 1000))
print("%dx%d %s" % (img.size[0], img.size[1], "true" if p[0] == p[1] == p[2] else "false"))
