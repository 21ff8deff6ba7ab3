local Point = {}
Point.__index = Point
function Point.new(a, b, c) return setmetatable({x = a, y = b, z = c}, Point) end
local points = {}
local i = 0
while i < 1000000 do
    points[#points + 1] = Point.new(i, i + 1, i + 2)
    i = i + 1
end
local total = 0
i = 0
while i < 1000000 do
    local p = points[i + 1]
    total = total + p.x + p.y + p.z
    i = i + 1
end
print(total)
