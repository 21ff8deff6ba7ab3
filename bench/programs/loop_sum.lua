local total = 0
local i = 0
while i < 1000 do
    local j = 0
    while j < 10000 do
        total = total + j
        j = j + 1
    end
    i = i + 1
end
print(total)
