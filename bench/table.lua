local DEPTS = {"sales", "ops", "dev", "hr", "support"}
local t = {}
for i = 1, 200000 do t[i] = {i, "user-" .. i, DEPTS[i % 5 + 1], i * 7919 % 100000} end
local total = 0
for _, r in ipairs(t) do
  if r[3] == "dev" then total = total + r[4] end
end
local kept = {}
for _, r in ipairs(t) do
  if not (r[4] < 50000 or r[3] == "hr") then kept[#kept + 1] = r end
end
t = kept
local names = {}
for _, r in ipairs(t) do names[#names + 1] = r[2] end
local found, hits = 0, 0
for k = 1, 100 do
  local s = "user-" .. (k * 1999)
  for p = 1, #names do
    if names[p] == s then found = found + 1; hits = hits + p; break end
  end
end
print(total, #t, found, hits)
