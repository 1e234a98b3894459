local LEVELS = {"ERROR", "WARN", "WARN", "INFO", "INFO", "INFO", "INFO", "INFO", "INFO", "DEBUG"}
local METHODS = {"GET", "POST", "PUT"}
local SECTIONS = {"api", "static", "user", "admin"}
local parts = {}
for i = 1, 93000 do
  local status = 200
  if i % 17 == 0 then status = 404 elseif i % 23 == 0 then status = 500 end
  parts[#parts + 1] = string.format("2026-12-14 %d %s host%d %s /%s/%d %d %d\n", i,
    LEVELS[i % 10 + 1], i % 7, METHODS[i % 3 + 1], SECTIONS[(i // 3) % 4 + 1],
    i * 37 % 10000, status, i * 7919 % 100000)
end
local log = table.concat(parts)
local lines, errors, missing, hosts, admin, ok = 0, 0, 0, 0, 0, 0
for level, host, section, id, status, size in string.gmatch(log,
    "2026%-12%-14 %d+ (%u+) host(%d) %u+ /(%l+)/(%d+) (%d%d%d) (%d+)\n") do
  lines = lines + 1
  if level == "ERROR" then errors = errors + 1 end
  hosts = hosts + tonumber(host)
  if section == "admin" then admin = admin + tonumber(id) end
  if status == "200" then ok = ok + tonumber(size)
  elseif status == "404" then missing = missing + 1 end
end
print(#log, lines, errors, missing, hosts, admin, ok)
