import json
b = [[i, "s-%d" % i, i * 1.5] for i in range(1, 100001)]
t = json.dumps(b)
c = json.loads(t)
s = 0
for r in c:
    s += r[0] + len(r[1])
print(len(c), s)
