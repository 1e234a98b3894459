local scale = tonumber(os.getenv("BENCH_SCALE") or "1")
local n = 300000 * scale
local v = 5000 * scale
local letters = "abcdefghijklmnopqrstuvwxyz"
local vocab = {}
for k = 1, v do
  local w = {}
  local m = k * 7 + 1000
  while m > 0 do
    local d = m % 26 + 1
    w[#w + 1] = letters:sub(d, d)
    m = m // 26
  end
  vocab[k] = table.concat(w)
end
local parts = {}
local x = 42
for i = 1, n do
  x = (x * 1103515245 + 12345) % 2147483648
  local a = x % v
  x = (x * 1103515245 + 12345) % 2147483648
  parts[i] = vocab[a * (x % v) // v + 1]
end
local text = table.concat(parts, " ")
local counts, order = {}, {}
for w in text:gmatch("[^ ]+") do
  local c = counts[w]
  if c then counts[w] = c + 1 else counts[w] = 1; order[#order + 1] = w end
end
local best, top, probe = 0, nil, 0
for _, w in ipairs(vocab) do
  local c = counts[w]
  if c then
    probe = probe + c
    if c > best then best, top = c, w end
  end
end
print(#order, best, top, probe)
