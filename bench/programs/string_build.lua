-- Lua strings are immutable values; the idiomatic builder is a table and concat.
local parts = {}
local i = 0
while i < 200000 do
    parts[#parts + 1] = "ab"
    i = i + 1
end
print(#table.concat(parts))
