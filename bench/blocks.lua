local b = {}
for i = 1, 1000000 do b[#b+1] = i * 2 end
local s = 0
for _, v in ipairs(b) do if v % 3 == 0 then s = s + v end end
print(#b .. " " .. s)
