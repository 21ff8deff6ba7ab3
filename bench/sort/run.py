#!/usr/bin/python3
"""Times `sorted` of 10^6 random ints and of 10^5 random strings in Kestrin against
Python's sorted and Lua 5.4's table.sort.

Each program runs once building its data only ("make") and once building and sorting
it ("sort"); the sort's cost is the difference of the two medians. All programs run
interleaved, several rounds, so a slow moment of the machine hits every one alike.

    bench/sort/run.py [path/to/kestrin] [rounds]
"""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KESTRIN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "kestrin")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
PYTHON = "/usr/bin/python3"  # not a version-manager shim: its start-up would skew the times
LUA = "lua5.4"


def command(lang, case, mode):
    if lang == "kestrin":
        return [KESTRIN, os.path.join(HERE, f"{mode}_{case}.ks")]
    if lang == "python":
        return [PYTHON, os.path.join(HERE, "sort.py"), case, mode]
    return [LUA, os.path.join(HERE, "sort.lua"), case, mode]


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, cwd=HERE)
    return time.perf_counter() - start


def main():
    langs = ["kestrin", "python", "lua"]
    cases = ["ints", "strings"]
    runs = [(lang, case, mode) for case in cases for lang in langs for mode in ("make", "sort")]
    times = {r: [] for r in runs}
    for _ in range(ROUNDS):
        for r in runs:
            times[r].append(timed(command(*r)))
    median = {r: statistics.median(t) for r, t in times.items()}

    print(f"medians of {ROUNDS} rounds, seconds")
    print(f"{'case':<8} {'language':<8} {'make':>8} {'make+sort':>10} {'sort':>8}")
    for case in cases:
        sort_time = {}
        for lang in langs:
            make, total = median[(lang, case, "make")], median[(lang, case, "sort")]
            sort_time[lang] = total - make
            print(f"{case:<8} {lang:<8} {make:8.3f} {total:10.3f} {sort_time[lang]:8.3f}")
        for other in ("python", "lua"):
            ratio = sort_time["kestrin"] / sort_time[other] if sort_time[other] > 0 else float("nan")
            print(f"{case:<8} sort time kestrin / {other}: {ratio:.2f}")


if __name__ == "__main__":
    main()
