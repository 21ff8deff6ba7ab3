# CPython copies the whole text for `s = s + a + b` (and, on this build, for `s += a + b`
# too), so the twin uses the idiomatic linear builder: a list and join.
parts = []
a = "ab"
b = "c"
i = 0
while i < 1000000:
    parts.append(a)
    parts.append(b)
    i = i + 1
print(len("".join(parts)))
