-- Lua strings are immutable values; the idiomatic builder is a table and concat.
local parts = {}
local a = "ab"
local b = "c"
local i = 0
while i < 1000000 do
    parts[#parts + 1] = a
    parts[#parts + 1] = b
    i = i + 1
end
print(#table.concat(parts))
