xs = []
i = 0
while i < 1000000:
    xs.append(i)
    i = i + 1
total = 0
i = 0
while i < 1000000:
    total = total + xs[i]
    i = i + 1
print(total)
