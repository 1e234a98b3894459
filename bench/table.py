DEPTS = ["sales", "ops", "dev", "hr", "support"]
t = [[i, "user-%d" % i, DEPTS[i % 5], i * 7919 % 100000] for i in range(1, 200001)]
total = 0
for r in t:
    if r[2] == "dev":
        total += r[3]
t = [r for r in t if not (r[3] < 50000 or r[2] == "hr")]
names = []
for r in t:
    names.append(r[1])
found = hits = 0
for k in range(1, 101):
    try:
        p = names.index("user-%d" % (k * 1999))
    except ValueError:
        continue
    found += 1
    hits += p + 1
print(total, len(t), found, hits)
