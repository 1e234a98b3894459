local parts = {}
for i = 1, 100000 do parts[#parts+1] = string.format("{%d,%q,%.17g}", i, "s-" .. i, i * 1.5) end
local t = "return {" .. table.concat(parts, ",") .. "}"
local c = load(t)()
local s = 0
for _, r in ipairs(c) do s = s + r[1] + #r[2] end
print(#c .. " " .. math.floor(s))
