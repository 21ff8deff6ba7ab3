-- The same data as the Kestrin programs, then `repeats` sorts of a copy of it.
local case, repeats = arg[1], tonumber(arg[2])
local xs = {}
if case == "ints" then
    for i = 1, 1000000 do xs[i] = math.random(0, 999999999) end
else
    local letters = "abcdefghijklmnopqrstuvwxyz"
    for i = 1, 100000 do
        local w = ""
        for _ = 1, 10 do
            local k = math.random(1, 26)
            w = w .. letters:sub(k, k)
        end
        xs[i] = w
    end
end
local s = {}
for _ = 1, repeats do
    s = {}
    for i = 1, #xs do s[i] = xs[i] end  -- a copy, as sorted() makes
    table.sort(s)
end
if repeats > 0 then print(s[1] <= s[#s]) end
