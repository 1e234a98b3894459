b = []
for i in range(1, 1000001):
    b.append(i * 2)
s = 0
for v in b:
    if v % 3 == 0:
        s += v
print(len(b), s)
