import os
scale = int(os.environ.get("BENCH_SCALE", "1"))
n = 300000 * scale
v = 5000 * scale
letters = "abcdefghijklmnopqrstuvwxyz"
vocab = []
for k in range(1, v + 1):
    w = ""
    m = k * 7 + 1000
    while m > 0:
        w += letters[m % 26]
        m //= 26
    vocab.append(w)
parts = []
x = 42
for i in range(n):
    x = (x * 1103515245 + 12345) % 2147483648
    a = x % v
    x = (x * 1103515245 + 12345) % 2147483648
    parts.append(vocab[a * (x % v) // v])
text = " ".join(parts)
counts = {}
for w in text.split(" "):
    counts[w] = counts.get(w, 0) + 1
best, top, probe = 0, None, 0
for w in vocab:
    c = counts.get(w)
    if c:
        probe += c
        if c > best:
            best, top = c, w
print(len(counts), best, top, probe)
