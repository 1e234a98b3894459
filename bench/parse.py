import re
t = "".join("k%d=%d;" % (i, i * 3) for i in range(1, 100001))
total = 0
count = 0
for m in re.finditer(r"k[0-9]+=([0-9]+);", t):
    total += int(m.group(1))
    count += 1
print(count, total)
