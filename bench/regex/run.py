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
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import paired  # noqa: E402

ROWS = ["\\w+", "kitap", "(?i)(?:kitap|güneş|world)", "\\d+"]


def run(cmd):
    return [tuple(int(x) for x in line.split()) for line in paired.output_of(cmd).splitlines()]


def main():
    args = paired.arguments()
    text = paired.generated_input(f"regex_text_{args.megabytes:g}mb.txt", os.path.join(HERE, "make_text.py"),
                                  args.megabytes)
    runners = {
        "kestrin": [args.kestrin, os.path.join(HERE, "regex_bench.ks"), text],
        "python": [paired.PYTHON, os.path.join(HERE, "regex_bench.py"), text],
    }
    results = paired.interleaved(runners, args.rounds, run)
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
