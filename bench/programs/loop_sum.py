total = 0
i = 0
while i < 1000:
    j = 0
    while j < 10000:
        total = total + j
        j = j + 1
    i = i + 1
print(total)
