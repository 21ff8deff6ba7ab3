#!/usr/bin/env python3
"""Instructions per iteration of each program of bench/programs, under callgrind.

Wall times on a loaded machine are noisy; instruction counts are exact and
repeatable. Each program is run at two sizes (its iteration count scaled down by
replacing one literal), and the difference of the two totals divided by the
difference of the iteration counts is the cost of one iteration, free of start-up.

  bench/instructions.py [--kestrin PATH] [--peers] [program ...]

--peers measures /usr/bin/python3 and lua5.4 on the same scaled programs.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def fib_calls(n):
    a, b = 0, 1
    for _ in range(n + 1):
        a, b = b, a + b
    return 2 * a - 1  # calls made by the doubly recursive fib(n)


# program: (literal to scale, small value, large value, iterations at a value)
SCALES = {
    "loop_sum": ("1000", 2, 4, lambda k: k * 10000),
    "calls": ("2000000", 20000, 40000, lambda k: k),
    "fib": ("30", 15, 18, fib_calls),
    "methods": ("1000000", 20000, 40000, lambda k: k),
    "dict_ops": ("300000", 10000, 20000, lambda k: k),
    "list_ops": ("1000000", 20000, 40000, lambda k: k),
    "string_build": ("200000", 20000, 40000, lambda k: k),
    "string_chain": ("1000000", 20000, 40000, lambda k: k),
    "string_alias": ("100000", 20000, 40000, lambda k: k),
    "objects": ("1000000", 20000, 40000, lambda k: k),
    "string_index": ("1000000", 20000, 40000, lambda k: k),
}

EXTENSIONS = {"kestrin": ".ks", "python": ".py", "lua": ".lua"}


def scaled_source(name, ext, value):
    literal = SCALES[name][0]
    with open(os.path.join(PROGRAMS, name + ext), encoding="utf-8") as f:
        text = f.read()
    scaled, count = re.subn(r"\b%s\b" % literal, str(value), text)
    if count == 0:
        sys.exit(f"{name}{ext}: literal {literal} not found")
    return scaled


def instructions(cmd):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed:\n{done.stderr}")
        match = re.search(r"Collected : (\d+)", done.stderr)
        if not match:
            sys.exit(f"no instruction count in callgrind output:\n{done.stderr}")
        return int(match.group(1))


def per_iteration(name, impl, command):
    _, small, large, iterations = SCALES[name]
    totals = []
    with tempfile.TemporaryDirectory() as tmp:
        for value in (small, large):
            path = os.path.join(tmp, name + EXTENSIONS[impl])
            with open(path, "w", encoding="utf-8") as f:
                f.write(scaled_source(name, EXTENSIONS[impl], value))
            totals.append(instructions(command + [path]))
    return (totals[1] - totals[0]) / (iterations(large) - iterations(small))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "build", "kestrin"))
    parser.add_argument("--peers", action="store_true")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()

    impls = {"kestrin": [args.kestrin]}
    if args.peers:
        impls["python"] = ["/usr/bin/python3"]
        impls["lua"] = ["lua5.4"]
    names = args.programs or sorted(n for n in SCALES if os.path.exists(os.path.join(PROGRAMS, n + ".ks")))
    print(f"{'program':<14}" + "".join(f"{impl:>10}" for impl in impls))
    for name in names:
        row = [per_iteration(name, impl, cmd) for impl, cmd in impls.items()]
        print(f"{name:<14}" + "".join(f"{v:>10.0f}" for v in row), flush=True)


if __name__ == "__main__":
    main()
