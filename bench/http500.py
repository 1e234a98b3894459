# 500 sequential reads of a page from a local HTTP server (run.py starts it
# and names it in BENCH_HTTP_URL).
import os
import urllib.request

url = os.environ["BENCH_HTTP_URL"]
total = 0
for _ in range(500):
    with urllib.request.urlopen(url) as r:
        total += len(r.read())
print(total)
