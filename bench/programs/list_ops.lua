local xs = {}
local i = 0
while i < 1000000 do
    xs[#xs + 1] = i
    i = i + 1
end
local total = 0
i = 0
while i < 1000000 do
    total = total + xs[i + 1]
    i = i + 1
end
print(total)
