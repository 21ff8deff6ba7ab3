#!/usr/bin/env python3
"""JSON benchmark: json_parse and json_str of a ~10 MB document in Kestrin against
json.loads and json.dumps in CPython (/usr/bin/python3).

Each round runs both programs once, interleaved; the table shows the median times of
the rounds (measured inside each program, start-up and file reading excluded) and the
ratio kestrin/python (below 1.0 means Kestrin is faster).

  bench/json/run.py [--rounds N] [--kestrin PATH] [--megabytes N]
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "out")


def run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr}")
    parse_ms, write_ms, size = (int(x) for x in done.stdout.split())
    return parse_ms, write_ms, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "..", "build", "kestrin"))
    parser.add_argument("--megabytes", type=float, default=10.0)
    args = parser.parse_args()

    os.makedirs(OUT, exist_ok=True)
    document = os.path.join(OUT, f"json_document_{args.megabytes:g}mb.json")
    if not os.path.exists(document):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_document.py"), document,
                        "--megabytes", str(args.megabytes)], check=True)
    runners = {
        "kestrin": [args.kestrin, os.path.join(HERE, "json_bench.ks"), document],
        # Debian's CPython, not a version-manager shim whose start-up would distort times.
        "python": ["/usr/bin/python3", os.path.join(HERE, "json_bench.py"), document],
    }
    results = {impl: [] for impl in runners}
    for _ in range(args.rounds):
        for impl, cmd in runners.items():
            results[impl].append(run(cmd))
    sizes = {impl: {r[2] for r in rs} for impl, rs in results.items()}
    if sizes["kestrin"] != sizes["python"]:
        sys.exit(f"written texts differ in length: {sizes}")

    print(f"document: {os.path.getsize(document) / 1e6:.1f} MB, {args.rounds} rounds, "
          f"written text {sizes['kestrin'].pop() / 1e6:.1f} MB")
    print(f"{'operation':<12}{'kestrin ms':>12}{'python ms':>12}{'k/py':>8}")
    for column, label in ((0, "parse"), (1, "write")):
        k = statistics.median(r[column] for r in results["kestrin"])
        p = statistics.median(r[column] for r in results["python"])
        print(f"{label:<12}{k:>12.0f}{p:>12.0f}{k / p:>8.2f}")


if __name__ == "__main__":
    main()
