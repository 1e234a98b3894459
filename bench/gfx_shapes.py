# 10 000 filled and outlined boxes, lines and circles (aliased) on 1024x768.
from PIL import Image, ImageDraw
seed = 1
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
img = Image.new("RGB", (1024, 768))
d = ImageDraw.Draw(img)
count = 2
for k in range(1, 10001):
    x = rnd(1024); y = rnd(768); w = 5 + rnd(60); h = 5 + rnd(60)
    pen = (rnd(256), rnd(256), rnd(256)); fill = (rnd(256), rnd(256), rnd(256))
    count += 7
    m = k % 3
    if m == 0:
        d.rectangle([x, y, x + w, y + h], fill=fill, outline=pen)
    elif m == 1:
        d.line([x, y, x + w, y + h], fill=pen)
    else:
        r = w % 30 + 2
        d.ellipse([x - r, y - r, x + r, y + r], fill=fill, outline=pen)
print("%dx%d %d" % (img.size[0], img.size[1], count))
