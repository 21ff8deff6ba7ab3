s = ""
t = ""
i = 0
while i < 100000:
    t = s
    s = s + "x"
    i = i + 1
print(len(t) + len(s))
