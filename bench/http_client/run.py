#!/usr/bin/env python3
"""HTTP client benchmark: 1,000 `http_get` calls of a small body from a loopback
server in Kestrin against urllib in CPython (/usr/bin/python3).

The server runs in its own process for the whole benchmark. Each round runs both
programs once, interleaved; the table shows the median wall time of the rounds and the
ratio kestrin/python (below 1.0 means Kestrin is faster).

  bench/http_client/run.py [--rounds N] [--kestrin PATH]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0 or done.stderr:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr}")
    return elapsed, done.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrin", default=os.path.join(HERE, "..", "..", "build", "kestrin"))
    args = parser.parse_args()

    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "server.py")],
                              stdout=subprocess.PIPE, text=True)
    try:
        url = f"http://127.0.0.1:{server.stdout.readline().strip()}/small"
        runners = {
            "kestrin": [args.kestrin, os.path.join(HERE, "get_loop.ks"), url],
            # Debian's CPython, not a version-manager shim whose start-up would distort times.
            "python": ["/usr/bin/python3", os.path.join(HERE, "get_loop.py"), url],
        }
        times = {impl: [] for impl in runners}
        outputs = {}
        for _ in range(args.rounds):
            for impl, cmd in runners.items():
                t, out = timed(cmd)
                times[impl].append(t)
                outputs[impl] = out
        if len(set(outputs.values())) != 1:
            sys.exit(f"outputs differ: {outputs}")
    finally:
        server.kill()
        server.wait()

    k = statistics.median(times["kestrin"])
    p = statistics.median(times["python"])
    print(f"1000 GETs of a small body, {args.rounds} rounds, median wall time")
    print(f"{'kestrin s':>10}{'python s':>10}{'k/py':>8}")
    print(f"{k:>10.3f}{p:>10.3f}{k / p:>8.2f}")


if __name__ == "__main__":
    main()
