local s = ""
local t = ""
local i = 0
while i < 100000 do
    t = s
    s = s .. "x"
    i = i + 1
end
print(#t + #s)
