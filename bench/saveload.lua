local path = os.tmpname()
local f = io.open(path, "w")
f:write("return {\n")
for i = 1, 600000 do
  f:write(string.format("{%d,%q,%.17g,%q},\n", i, "item-" .. i, i * 0.25,
    "the quick brown fox jumps over the lazy dog " .. i))
end
f:write("}\n")
f:close()
local c = dofile(path)
os.remove(path)
local s, q = 0, 0
for _, r in ipairs(c) do
  s = s + r[1] + #r[2] + #r[4]
  if r[3] > 1000.0 then q = q + 1 end
end
print(#c .. " " .. math.floor(s) .. " " .. q)
