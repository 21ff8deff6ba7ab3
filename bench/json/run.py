#!/usr/bin/env python3
"""JSON benchmark: json_parse and json_str of a ~10 MB document in Kestrin against
json.loads and json.dumps in CPython (/usr/bin/python3).

Each round runs both programs once, interleaved; the table shows the median times of
the rounds (measured inside each program, start-up and file reading excluded) and the
ratio kestrin/python (below 1.0 means Kestrin is faster).

  bench/json/run.py [--rounds N] [--kestrin PATH] [--megabytes N]
"""
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import paired  # noqa: E402


def run(cmd):
    parse_ms, write_ms, size = (int(x) for x in paired.output_of(cmd).split())
    return parse_ms, write_ms, size


def main():
    args = paired.arguments()
    document = paired.generated_input(f"json_document_{args.megabytes:g}mb.json",
                                      os.path.join(HERE, "make_document.py"), args.megabytes)
    runners = {
        "kestrin": [args.kestrin, os.path.join(HERE, "json_bench.ks"), document],
        "python": [paired.PYTHON, os.path.join(HERE, "json_bench.py"), document],
    }
    results = paired.interleaved(runners, args.rounds, run)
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
