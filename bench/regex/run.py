#!/usr/bin/python3
"""Regex benchmark: regex_find_all and regex_replace of four patterns over a ~10 MB
mixed Turkish/ASCII text in Kestrin against re.findall and re.sub in CPython
(/usr/bin/python3), then the linear-time check.

Each round runs both programs once, interleaved; the table shows the medians of the
rounds (measured inside each program, start-up, file reading and compiling the
pattern excluded on the Python side) and the ratio kestrin/python (below 1.0 means
Kestrin is faster). The match counts and replaced lengths must agree.

The linear-time check times regex_match("(a|aa)*b") over n = 1,000,000 "a" and
regex_find_all("(a|b)*c") over n = 100,000 "a", each also over 2n, and prints the
ratio of the times, which should be close to 2.

  bench/regex/run.py [--rounds N] [--kestrin PATH] [--megabytes N]
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "out")
ROWS = ["\\w+", "kitap", "(?i)(?:kitap|güneş|world)", "\\d+"]


def run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr}")
    return [tuple(int(x) for x in line.split()) for line in done.stdout.splitlines()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "..", "build", "kestrin"))
    parser.add_argument("--megabytes", type=float, default=10.0)
    args = parser.parse_args()

    os.makedirs(OUT, exist_ok=True)
    text = os.path.join(OUT, f"regex_text_{args.megabytes:g}mb.txt")
    if not os.path.exists(text):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_text.py"), text,
                        "--megabytes", str(args.megabytes)], check=True)
    runners = {
        "kestrin": [args.kestrin, os.path.join(HERE, "regex_bench.ks"), text],
        # Debian's CPython, not a version-manager shim.
        "python": ["/usr/bin/python3", os.path.join(HERE, "regex_bench.py"), text],
    }
    results = {impl: [] for impl in runners}
    for _ in range(args.rounds):
        for impl, cmd in runners.items():
            results[impl].append(run(cmd))
    for row in range(len(ROWS)):
        counts = {impl: {r[row][2:] for r in rs} for impl, rs in results.items()}
        if counts["kestrin"] != counts["python"]:
            sys.exit(f"results differ for {ROWS[row]}: {counts}")

    print(f"text: {os.path.getsize(text) / 1e6:.1f} MB, {args.rounds} rounds, medians in ms")
    print(f"{'pattern':<28}{'operation':<10}{'matches':>9}{'kestrin':>9}{'python':>9}{'k/py':>7}")
    for row, pattern in enumerate(ROWS):
        for column, label in ((0, "find_all"), (1, "replace")):
            k = statistics.median(r[row][column] for r in results["kestrin"])
            p = statistics.median(r[row][column] for r in results["python"])
            matches = results["kestrin"][0][row][2]
            print(f"{pattern:<28}{label:<10}{matches:>9}{k:>9.0f}{p:>9.0f}{k / max(p, 1):>7.2f}")

    linear = run([args.kestrin, os.path.join(HERE, "linear.ks")])
    print("\nlinear time (ms for 10 calls over n and over 2n characters, medians of 5)")
    for label, (n, t1, t2) in zip(["regex_match (a|aa)*b", "regex_find_all (a|b)*c"], linear):
        print(f"{label:<26} n={n:<9} {t1:>6} ms  2n: {t2:>6} ms  ratio {t2 / max(t1, 1):.2f}")


if __name__ == "__main__":
    main()
