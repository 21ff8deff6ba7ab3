d = {}
i = 0
while i < 300000:
    d["k" + str(i)] = i
    i = i + 1
total = 0
i = 0
while i < 300000:
    total = total + d["k" + str(i)]
    i = i + 1
print(total)
