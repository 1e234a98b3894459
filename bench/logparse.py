import re
LEVELS = ["ERROR", "WARN", "WARN", "INFO", "INFO", "INFO", "INFO", "INFO", "INFO", "DEBUG"]
METHODS = ["GET", "POST", "PUT"]
SECTIONS = ["api", "static", "user", "admin"]
parts = []
for i in range(1, 93001):
    status = 404 if i % 17 == 0 else (500 if i % 23 == 0 else 200)
    parts.append("2026-12-14 %d %s host%d %s /%s/%d %d %d\n" % (
        i, LEVELS[i % 10], i % 7, METHODS[i % 3], SECTIONS[(i // 3) % 4],
        i * 37 % 10000, status, i * 7919 % 100000))
log = "".join(parts)
lines = errors = missing = hosts = admin = 0
ok_bytes = 0
for m in re.finditer(r"2026-12-14 [0-9]+ (INFO|WARN|ERROR|DEBUG) host([0-9]) (?:GET|POST|PUT) /([a-z]+)/([0-9]+) ([0-9]{3}) ([0-9]+)\n", log):
    lines += 1
    if m.group(1) == "ERROR":
        errors += 1
    hosts += int(m.group(2))
    if m.group(3) == "admin":
        admin += int(m.group(4))
    st = m.group(5)
    if st == "200":
        ok_bytes += int(m.group(6))
    elif st == "404":
        missing += 1
print(len(log), lines, errors, missing, hosts, admin, ok_bytes)
