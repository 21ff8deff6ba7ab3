#!/usr/bin/env python3
"""Requests per second and latency of `serve` against Python's ThreadingHTTPServer.

Both answer GET / with a short text over HTTP/1.1 keep-alive; wrk drives each with the
same connections, in alternating rounds. Prints per-round figures, then medians and
the ratio.

  bench/serve/run.py [--kestrin build/kestrin] [--rounds 5] [--seconds 5]
                     [--connections 50] [--threads 2]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPT = 'func hello(req) { return "hello" }\nserve(0, hello)\n'
START = re.compile(r"http://localhost:(\d+)")


def start_kestrin(binary, folder):
    path = os.path.join(folder, "hello.ks")
    with open(path, "w") as f:
        f.write(SCRIPT)
    proc = subprocess.Popen([binary, path], stdout=subprocess.PIPE, text=True)
    return proc, int(START.search(proc.stdout.readline()).group(1))


def start_python(_binary, _folder):
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "python_server.py")],
                            stdout=subprocess.PIPE, text=True)
    return proc, int(proc.stdout.readline())


def seconds(text):
    value, unit = re.fullmatch(r"([\d.]+)(us|ms|s)", text).groups()
    return float(value) * {"us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]


def run_wrk(port, args):
    out = subprocess.run(["wrk", f"-t{args.threads}", f"-c{args.connections}", f"-d{args.seconds}s",
                          "--latency", f"http://127.0.0.1:{port}/"],
                         capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p50 = seconds(re.search(r"\s50%\s+(\S+)", out).group(1))
    p99 = seconds(re.search(r"\s99%\s+(\S+)", out).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
    return rate, p50, p99, errors.group(0) if errors else ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrin", default=os.path.join(ROOT, "build", "kestrin"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=50)
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()

    servers = {"kestrin": start_kestrin, "python": start_python}
    results = {name: [] for name in servers}
    with tempfile.TemporaryDirectory() as folder:
        for r in range(args.rounds):
            for name, start in servers.items():
                proc, port = start(args.kestrin, folder)
                try:
                    rate, p50, p99, errors = run_wrk(port, args)
                finally:
                    proc.kill()
                    proc.wait()
                results[name].append((rate, p50, p99))
                print(f"round {r + 1} {name:8} {rate:10.0f} req/s  p50 {p50 * 1e3:7.2f} ms"
                      f"  p99 {p99 * 1e3:7.2f} ms  {errors}", flush=True)

    print(f"\nmedians over {args.rounds} rounds, {args.connections} keep-alive connections, "
          f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    med = {}
    for name, rows in results.items():
        med[name] = [statistics.median(col) for col in zip(*rows)]
        rate, p50, p99 = med[name]
        print(f"  {name:8} {rate:10.0f} req/s  p50 {p50 * 1e3:7.2f} ms  p99 {p99 * 1e3:7.2f} ms")
    print(f"  ratio    {med['kestrin'][0] / med['python'][0]:.1f} x python's rate")


if __name__ == "__main__":
    sys.exit(main())
