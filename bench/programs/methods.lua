local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({count = 0}, Counter) end
function Counter:inc(by) self.count = self.count + by end
local c = Counter.new()
local i = 0
while i < 1000000 do
    c:inc(1)
    i = i + 1
end
print(c.count)
