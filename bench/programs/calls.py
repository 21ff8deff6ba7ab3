def add(a, b):
    return a + b
total = 0
i = 0
while i < 2000000:
    total = add(total, i)
    i = i + 1
print(total)
