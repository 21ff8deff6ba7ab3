#!/usr/bin/env python3
"""Whether each program of bench/programs takes linear time and memory in Kestrin.

Each program runs at its own size n and at 2n (its iteration count scaled by
replacing one literal, as bench/instructions.py does), interleaved over several
rounds. The table shows the median processor time at each size and their ratio
(about 2.0 for linear time; 4.0 would be quadratic), and the peak memory at 2n of
Kestrin and of /usr/bin/python3 on the same scaled program. With --instructions the
ratio of Kestrin's instruction counts under callgrind at 2n and n is added, which a
busy machine does not disturb.

  bench/scaling.py [--rounds N] [--kestrin PATH] [--instructions] [program ...]
"""
import argparse
import os
import statistics
import tempfile

from instructions import EXTENSIONS, SCALES, instructions, scaled_source
from run import timed

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "build", "kestrin"))
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()

    names = args.programs or sorted(SCALES)
    commands = {"kestrin": [args.kestrin], "python": ["/usr/bin/python3"]}
    print(f"{'program':<14}{'n':>9}{'cpu n s':>9}{'cpu 2n s':>10}{'2n/n':>6}{'kestrin MB':>12}{'python MB':>11}"
          + (f"{'instr 2n/n':>12}" if args.instructions else ""))
    for name in names:
        n = int(SCALES[name][0])
        with tempfile.TemporaryDirectory() as tmp:
            paths = {}
            for impl in commands:
                for size in (n, 2 * n):
                    path = os.path.join(tmp, f"{name}_{size}{EXTENSIONS[impl]}")
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(scaled_source(name, EXTENSIONS[impl], size))
                    paths[impl, size] = path
            cpu = {n: [], 2 * n: []}
            peak = {"kestrin": 0, "python": 0}
            for _ in range(args.rounds):
                for size in (n, 2 * n):
                    _, c, rss, _ = timed(commands["kestrin"] + [paths["kestrin", size]])
                    cpu[size].append(c)
                    if size == 2 * n:
                        peak["kestrin"] = max(peak["kestrin"], rss)
            _, _, peak["python"], _ = timed(commands["python"] + [paths["python", 2 * n]])
            counted = ""
            if args.instructions:
                counts = [instructions(commands["kestrin"] + [paths["kestrin", size]]) for size in (n, 2 * n)]
                counted = f"{counts[1] / counts[0]:>12.2f}"
        small, large = statistics.median(cpu[n]), statistics.median(cpu[2 * n])
        print(f"{name:<14}{n:>9}{small:>9.3f}{large:>10.3f}{large / small:>6.2f}"
              f"{peak['kestrin'] / 1024:>12.1f}{peak['python'] / 1024:>11.1f}{counted}", flush=True)


if __name__ == "__main__":
    main()
