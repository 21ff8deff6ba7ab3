s = ""
i = 0
while i < 1000000:
    s = s + "ab"
    i = i + 1
print(len(s))
