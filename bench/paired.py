"""What the benchmarks that time one Kestrin program against one CPython program over
a generated input share: their command line, the input (made once, kept in bench/out)
and the interleaved rounds."""
import argparse
import os
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(BENCH, "out")
# Debian's CPython, not a version-manager shim whose start-up would distort times.
PYTHON = "/usr/bin/python3"


def arguments():
    """--rounds, --kestrin and --megabytes (the size of the generated input)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrin", default=os.path.join(BENCH, "..", "build", "kestrin"))
    parser.add_argument("--megabytes", type=float, default=10.0)
    return parser.parse_args()


def generated_input(name, maker, megabytes):
    """bench/out/NAME, written by the script MAKER the first time it is asked for."""
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name)
    if not os.path.exists(path):
        subprocess.run([PYTHON, maker, path, "--megabytes", str(megabytes)], check=True)
    return path


def output_of(cmd):
    """The standard output of CMD; a failing run ends the benchmark with its errors."""
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed: {done.stderr}")
    return done.stdout


def interleaved(runners, rounds, run):
    """Runs every command of RUNNERS (a name → command dict) once per round, in turn,
    so machine noise hits them alike; the results of RUN by name, in round order."""
    results = {impl: [] for impl in runners}
    for _ in range(rounds):
        for impl, cmd in runners.items():
            results[impl].append(run(cmd))
    return results
