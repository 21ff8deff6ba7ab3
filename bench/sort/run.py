#!/usr/bin/python3
"""Times `sorted` of 10^6 random ints and of 10^5 random strings in Kestrin against
Python's sorted and Lua 5.4's table.sort.

Each program runs once building its data only and once building it and then sorting
a copy of it REPEATS times; one sort costs the difference of the two medians divided
by REPEATS. All programs run interleaved, several rounds, so a slow moment of the
machine hits every one alike.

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
# Sorts per run, so that one case's sorting stands well above the start-up and the
# building of its data.
REPEATS = {"ints": 3, "strings": 20}


def command(lang, case, mode):
    repeats = REPEATS[case] if mode == "sort" else 0
    if lang == "kestrin":
        code = f'import "make_{case}.ks";'
        if repeats:
            code += f" let s = []; for k in range({repeats}) {{ s = sorted(xs); }} print(s[0] <= s[len(s) - 1]);"
        return [KESTRIN, "-c", code]
    if lang == "python":
        return [PYTHON, os.path.join(HERE, "sort.py"), case, str(repeats)]
    return [LUA, os.path.join(HERE, "sort.lua"), case, str(repeats)]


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
    print(f"{'case':<8} {'language':<8} {'make':>8} {'make+sorts':>11} {'one sort':>9}")
    for case in cases:
        sort_time = {}
        for lang in langs:
            make, total = median[(lang, case, "make")], median[(lang, case, "sort")]
            sort_time[lang] = (total - make) / REPEATS[case]
            print(f"{case:<8} {lang:<8} {make:8.3f} {total:11.3f} {sort_time[lang]:9.4f}")
        for other in ("python", "lua"):
            ratio = sort_time["kestrin"] / sort_time[other] if sort_time[other] > 0 else float("nan")
            print(f"{case:<8} sort time kestrin / {other}: {ratio:.2f}")


if __name__ == "__main__":
    main()
