# Blur and the colour effects on a 1024x768 image.
from PIL import Image, ImageDraw, ImageFilter, ImageOps, ImageEnhance, ImageChops
img = Image.new("RGB", (1024, 768))
d = ImageDraw.Draw(img)
for y in range(768):
    u = y * 255 // 767
    d.line([0, y, 1023, y], fill=((255 * (255 - u)) // 255, (200 * (255 - u) + 60 * u) // 255, (200 * u) // 255))
d.ellipse([212, 84, 812, 684], fill=(200, 30, 30))
img = img.filter(ImageFilter.Kernel((3, 3), [0, 1, 0, 1, 1, 1, 0, 1, 0], 5))
img = ImageOps.invert(img)
img = ImageOps.grayscale(img).convert("RGB")
img = Image.blend(img, Image.new("RGB", img.size, (255, 0, 0)), 128 / 255)
img = img.point(lambda v: min(255, v + 20))
img = ImageEnhance.Contrast(img).enhance(48 / 18)
img = ImageChops.multiply(img, Image.new("RGB", img.size, (200, 128, 64)))
print("%dx%d" % img.size)
