#!/usr/bin/env python3
"""Runs a program once for each of its allocations with that allocation failing, in
kestrin_alloc_faults, and then with every allocation from the Nth on failing. Each
run must end as the program does normally, or with what it printed so far kept, the
one-line out-of-memory error and exit code 1: never a signal, an abort, a sanitizer
report or a hang.

usage: sweep.py KESTRIN_ALLOC_FAULTS PROGRAM.ks [--stride K]
  --stride K  tries every Kth allocation only (and the first and last hundred)
"""
import concurrent.futures
import os
import subprocess
import sys

TIME_LIMIT = 30  # seconds for one run; far more than any program here needs


def run(binary, program, env_extra):
    env = dict(os.environ, **env_extra)
    # Leaks are no finding here: a run cut short leaves what it held to the exit.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    folder, name = os.path.split(program)
    try:
        done = subprocess.run([binary, name], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return None
    return done.stdout, done.stderr, done.returncode


def allocation_count(binary, program):
    out, err, code = run(binary, program, {"KESTRIN_COUNT_ALLOCATIONS": "1"})
    last = err.splitlines()[-1].decode()
    if code != 0 or not last.startswith("allocations: "):
        sys.exit(f"{program}: the run without failures ended with {code}: {err[-500:]!r}")
    return out, err[: err.rfind(b"allocations: ")], int(last.split()[1])


def verdict(result, normal_out, normal_err, oom_err):
    """None when the run ended soundly, else what was wrong."""
    if result is None:
        return "no end within the time limit"
    out, err, code = result
    if code == 0 and (out, err) == (normal_out, normal_err):
        return None
    if code == 1 and err == oom_err and normal_out.startswith(out):
        return None
    return f"exit {code}, stdout {out[-200:]!r}, stderr {err[-600:]!r}"


def main():
    binary, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    stride = int(sys.argv[sys.argv.index("--stride") + 1]) if "--stride" in sys.argv else 1
    normal_out, normal_err, total = allocation_count(binary, program)
    oom_err = f"Error in {os.path.basename(program)}: out of memory\n".encode()
    points = sorted({n for n in range(1, total + 2) if n % stride == 0 or n <= 100 or n > total - 100})
    runs = [(n, mode) for n in points for mode in ("once", "from")]

    def attempt(case):
        n, mode = case
        env = {"KESTRIN_FAIL_ALLOCATION": str(n)}
        if mode == "from":
            env["KESTRIN_FAIL_PERSISTS"] = "1"
        return case, verdict(run(binary, program, env), normal_out, normal_err, oom_err)

    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for (n, mode), problem in pool.map(attempt, runs):
            if problem:
                findings.append(f"allocation {n} failing {mode}: {problem}")
    name = os.path.basename(program)
    print(f"{name}: {total} allocations, {len(runs)} runs, {len(findings)} unsound")
    for f in findings[:20]:
        print("  " + f)
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
