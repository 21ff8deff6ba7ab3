# Reads every character of a text of 10^6 characters, half of them not ASCII.
n = 1000000
s = "aç"
size = 2
while size < n:
    s = s + s
    size = size * 2
count = 0
i = 0
while i < n:
    if s[i] == "ç":
        count = count + 1
    i = i + 1
print(count)
