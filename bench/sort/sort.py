# The same data as the Kestrin programs; "make" builds it only, "sort" sorts it too.
import random
import sys

case, mode = sys.argv[1], sys.argv[2]
if case == "ints":
    xs = [random.randrange(1000000000) for _ in range(1000000)]
else:
    letters = "abcdefghijklmnopqrstuvwxyz"
    xs = ["".join(random.choice(letters) for _ in range(10)) for _ in range(100000)]
if mode == "sort":
    s = sorted(xs)
    print(s[0] <= s[-1])
