local d = {}
local i = 0
while i < 300000 do
    d["k" .. i] = i
    i = i + 1
end
local total = 0
i = 0
while i < 300000 do
    total = total + d["k" .. i]
    i = i + 1
end
print(total)
