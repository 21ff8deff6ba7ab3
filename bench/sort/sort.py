# The same data as the Kestrin programs, then `repeats` sorts of a copy of it.
import random
import sys

case, repeats = sys.argv[1], int(sys.argv[2])
if case == "ints":
    xs = [random.randrange(1000000000) for _ in range(1000000)]
else:
    letters = "abcdefghijklmnopqrstuvwxyz"
    xs = ["".join(random.choice(letters) for _ in range(10)) for _ in range(100000)]
for _ in range(repeats):
    s = sorted(xs)
if repeats:
    print(s[0] <= s[-1])
