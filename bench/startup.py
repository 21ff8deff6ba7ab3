#!/usr/bin/env python3
"""Start-up time: `kestrin -c ''` against `lua5.4 -e ''` (and /bin/true as the floor),
run interleaved many times; prints the median wall time of each and the ratio.

  bench/startup.py [--runs N] [--kestrin PATH]
"""
import argparse
import os
import statistics
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "build", "kestrin"))
    args = parser.parse_args()
    commands = {"kestrin": [args.kestrin, "-c", ""], "lua": ["lua5.4", "-e", ""], "true": ["/bin/true"]}
    times = {name: [] for name in commands}
    for _ in range(args.runs):
        for name, cmd in commands.items():
            start = time.perf_counter()
            subprocess.run(cmd, check=True)
            times[name].append(time.perf_counter() - start)
    medians = {name: statistics.median(ts) * 1000 for name, ts in times.items()}
    print("  ".join(f"{name} {ms:.2f} ms" for name, ms in medians.items()) +
          f"  kestrin/lua {medians['kestrin'] / medians['lua']:.2f}")


if __name__ == "__main__":
    main()
