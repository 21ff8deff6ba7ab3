#!/usr/bin/env python3
"""Runs one example program as the README shows it, from the source folder, and
compares what it prints (standard output and standard error together) and its exit
code with tests/examples/CASE.out.

usage: run_example.py KESTRIN CASE
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# case: the arguments after the executable, and the exit code.
CASES = {
    "hello": (["examples/hello.ks"], 0),
    "wordcount": (["examples/wordcount.ks", "examples/data/poem.txt"], 0),
    "wordcount_top3": (["examples/wordcount.ks", "examples/data/poem.txt", "3"], 0),
    "wordcount_missing": (["examples/wordcount.ks", "examples/data/no_such_file.txt"], 1),
    "inventory": (["examples/inventory.ks"], 0),
    "report": (["examples/report.ks"], 0),
    "walk": (["examples/walk.ks", "examples/data"], 0),
    "logfilter": (["examples/logfilter.ks", "examples/data/app.log"], 0),
    "logfilter_info": (["examples/logfilter.ks", "examples/data/app.log", "(?i)info"], 0),
    "logfilter_bad_levels": (["examples/logfilter.ks", "examples/data/app.log", "ERR("], 2),
}


def main():
    binary, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    argv, code = CASES[case]
    done = subprocess.run([binary] + argv, cwd=SOURCE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=30)
    with open(os.path.join(HERE, case + ".out"), encoding="utf-8") as f:
        want = f.read()
    got = done.stdout.decode("utf-8", "replace")
    ok = True
    if got != want:
        print(f"--- expected\n{want}--- got\n{got}---")
        ok = False
    if done.returncode != code:
        print(f"exit code {done.returncode}, expected {code}")
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
