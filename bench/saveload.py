import json
import os
path = "/tmp/zorva-bench-saveload-%d.txt" % os.getpid()
b = [[i, "item-%d" % i, i * 0.25, "the quick brown fox jumps over the lazy dog %d" % i]
     for i in range(1, 600001)]
with open(path, "w") as f:
    f.write(json.dumps(b))
with open(path) as f:
    c = json.loads(f.read())
os.unlink(path)
s = 0
q = 0
for r in c:
    s += r[0] + len(r[1]) + len(r[3])
    if r[2] > 1000.0:
        q += 1
print(len(c), s, q)
