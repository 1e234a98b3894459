local parts = {}
for i = 1, 100000 do parts[#parts+1] = "k" .. i .. "=" .. (i*3) .. ";" end
local t = table.concat(parts)
local total, count = 0, 0
for v in t:gmatch("k%d+=(%d+);") do total = total + tonumber(v); count = count + 1 end
print(count .. " " .. total)
