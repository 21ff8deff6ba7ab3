-- Reads every character of a text of 10^6 characters, half of them not ASCII. Lua
-- strings are bytes with no character index, so the twin splits the text into a
-- table of characters once and indexes that.
local n = 1000000
local s = "aç"
local size = 2
while size < n do
    s = s .. s
    size = size * 2
end
local chars = {}
for _, c in utf8.codes(s) do chars[#chars + 1] = utf8.char(c) end
local count = 0
local i = 0
while i < n do
    if chars[i + 1] == "ç" then count = count + 1 end
    i = i + 1
end
print(count)
