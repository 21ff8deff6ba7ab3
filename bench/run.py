#!/usr/bin/env python3
"""Times each program of bench/programs in Kestrin, CPython and Lua 5.4.

Every round runs each implementation once per program, interleaved, so machine noise
hits all three alike; the table shows the median wall time of the rounds and the
ratios kestrin/python and kestrin/lua (below 1.0 means Kestrin is faster).

  bench/run.py [--rounds N] [--kestrin PATH] [program ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def timed(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr.decode(errors='replace')}")
    return elapsed, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "build", "kestrin"))
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()

    names = args.programs or sorted(f[:-3] for f in os.listdir(PROGRAMS) if f.endswith(".ks"))
    runners = {
        # Debian's CPython, not a version-manager shim whose start-up would distort times.
        "kestrin": lambda n: [args.kestrin, os.path.join(PROGRAMS, n + ".ks")],
        "python": lambda n: ["/usr/bin/python3", os.path.join(PROGRAMS, n + ".py")],
        "lua": lambda n: ["lua5.4", os.path.join(PROGRAMS, n + ".lua")],
    }
    print(f"{'program':<14}{'kestrin s':>11}{'python s':>11}{'lua s':>9}{'k/py':>8}{'k/lua':>8}")
    for name in names:
        times = {impl: [] for impl in runners}
        outputs = {}
        for _ in range(args.rounds):
            for impl, cmd in runners.items():
                t, out = timed(cmd(name))
                times[impl].append(t)
                outputs[impl] = out.strip()
        if len(set(outputs.values())) != 1:
            sys.exit(f"{name}: outputs differ: {outputs}")
        med = {impl: statistics.median(ts) for impl, ts in times.items()}
        print(f"{name:<14}{med['kestrin']:>11.3f}{med['python']:>11.3f}{med['lua']:>9.3f}"
              f"{med['kestrin'] / med['python']:>8.2f}{med['kestrin'] / med['lua']:>8.2f}")


if __name__ == "__main__":
    main()
