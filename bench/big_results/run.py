#!/usr/bin/python3
"""Times builtins that build big results at a size n and at 2n. Work that grows
linearly takes about twice as long at 2n; a quadratic one would take four times.

    bench/big_results/run.py [path/to/kestrin] [rounds]
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KESTRIN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "kestrin")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3

# Each program gets its size as {n}; the text builds are the same in both versions of
# a pair, so their cost scales with n too.
PROGRAMS = [
    ("range(n)", 10_000_000, "let r = range({n}); print(len(r));"),
    ("split(text, \",\")", 12_000_000,
     "let t = join(range({n}), \",\"); print(len(split(t, \",\")));"),
    ("split(text, \"\")", 4_000_000,
     "let t = join(range({n}), \"\"); print(len(split(t, \"\")));"),
    ("string.replace", 12_000_000,
     "let t = join(range({n}), \",\"); print(len(string.replace(t, \",\", \";;\")));"),
    ("sorted(range(n))", 2_000_000, "print(len(sorted(range({n}))));"),
]


def timed(code):
    start = time.perf_counter()
    subprocess.run([KESTRIN, "-c", code], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    print(f"medians of {ROUNDS} rounds, seconds")
    print(f"{'program':<20} {'n':>11} {'time(n)':>8} {'time(2n)':>9} {'ratio':>6}")
    for name, n, template in PROGRAMS:
        at_n, at_2n = [], []
        for _ in range(ROUNDS):
            at_n.append(timed(template.format(n=n)))
            at_2n.append(timed(template.format(n=2 * n)))
        a, b = statistics.median(at_n), statistics.median(at_2n)
        print(f"{name:<20} {n:>11} {a:8.3f} {b:9.3f} {b / a:6.2f}")


if __name__ == "__main__":
    main()
