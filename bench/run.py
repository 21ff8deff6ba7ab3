#!/usr/bin/env python3
"""Times each program of bench/programs in Kestrin, CPython and Lua 5.4.

Every round runs each implementation once per program, interleaved, so machine noise
hits all three alike; the table shows the median wall time of the rounds and the
ratios kestrin/python and kestrin/lua (below 1.0 means Kestrin is faster), the same
ratios of the median processor time (user and system; on a busy machine a process
also waits for a processor, which the wall time counts and this does not), and each
implementation's peak resident memory.

  bench/run.py [--rounds N] [--kestrin PATH] [program ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def timed(cmd):
    """Wall seconds, processor seconds, peak resident KiB and the standard output.

    The program runs under /usr/bin/time, which reports its peak memory: the rusage of
    a process forked from this one would count this process's memory too."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-o", peak.name, "-f", "%M"] + cmd, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            err.seek(0)
            sys.exit(f"{' '.join(cmd)} failed: {err.read().decode(errors='replace')}")
        out.seek(0)
        return elapsed, usage.ru_utime + usage.ru_stime, int(peak.read().split()[-1]), out.read()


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
    print(f"{'program':<14}{'kestrin s':>10}{'python s':>10}{'lua s':>8}{'k/py':>7}{'k/lua':>7}"
          f"{'cpu k/py':>10}{'cpu k/lua':>10}{'kestrin MB':>12}{'python MB':>11}{'lua MB':>8}")
    for name in names:
        wall = {impl: [] for impl in runners}
        cpu = {impl: [] for impl in runners}
        peak = {impl: 0 for impl in runners}
        outputs = {}
        for _ in range(args.rounds):
            for impl, cmd in runners.items():
                t, c, rss, out = timed(cmd(name))
                wall[impl].append(t)
                cpu[impl].append(c)
                peak[impl] = max(peak[impl], rss)
                outputs[impl] = out.strip()
        if len(set(outputs.values())) != 1:
            sys.exit(f"{name}: outputs differ: {outputs}")
        w = {impl: statistics.median(ts) for impl, ts in wall.items()}
        c = {impl: statistics.median(ts) for impl, ts in cpu.items()}
        print(f"{name:<14}{w['kestrin']:>10.3f}{w['python']:>10.3f}{w['lua']:>8.3f}"
              f"{w['kestrin'] / w['python']:>7.2f}{w['kestrin'] / w['lua']:>7.2f}"
              f"{c['kestrin'] / c['python']:>10.2f}{c['kestrin'] / c['lua']:>10.2f}"
              f"{peak['kestrin'] / 1024:>12.1f}{peak['python'] / 1024:>11.1f}{peak['lua'] / 1024:>8.1f}", flush=True)


if __name__ == "__main__":
    main()
