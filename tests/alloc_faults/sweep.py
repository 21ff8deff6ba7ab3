#!/usr/bin/env python3
"""Runs a program once for each of its allocations with that allocation failing, in
kestrin_alloc_faults, and then with every allocation from the Nth on failing. Each
run must end as the program does normally, or with what it printed so far kept, the
one-line out-of-memory error and exit code 1: never a signal, an abort, a sanitizer
report or a hang.

A program with "// request: METHOD PATH [BODY]" lines is a server: each run sends
those requests in turn, each on a connection of its own, once the server has said
where it listens, and what came back counts as output too.

usage: sweep.py KESTRIN_ALLOC_FAULTS PROGRAM.ks [--most-runs R]
  --most-runs R  tries every Kth allocation only (and the first and last hundred),
                 K chosen to keep the runs to about R; sanitizer builds, whose runs
                 cost ten times as much, sweep so
"""
import concurrent.futures
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

TIME_LIMIT = 30  # seconds for one run; far more than any program here needs
JOBS = 4  # runs at a time; ctest counts each sweep as that many processors


def requests_of(program):
    """(method, path, body) of each "// request:" line."""
    with open(program, encoding="utf-8") as f:
        return re.findall(r"^// request: (\S+) (\S+) ?(.*)$", f.read(), re.M)


def exchange(port, method, path, body):
    """The status line and body of one request's answer, b"" when none came."""
    data = body.encode()
    head = f"{method} {path} HTTP/1.1\r\nHost: t\r\nContent-Length: {len(data)}\r\nConnection: close\r\n\r\n"
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=TIME_LIMIT) as s:
            s.sendall(head.encode() + data)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
    except OSError:
        return b""
    head, _, rest = answer.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0] + b"\n" + rest + b"\n"


def serve_requests(child, out, requests):
    """Waits for the line that names the port, then sends the requests; what came back."""
    deadline = time.monotonic() + TIME_LIMIT
    while b"\n" not in (printed := os.pread(out.fileno(), 4096, 0)):
        if child.poll() is not None or time.monotonic() > deadline:
            return b""
        time.sleep(0.005)
    port = re.search(rb"localhost:(\d+)", printed)
    if not port:
        return b""
    return b"".join(exchange(int(port.group(1)), *r) for r in requests)


def run(binary, program, requests, env_extra):
    """(stdout, the answers to its requests, stderr, exit code), or None for a hang."""
    env = dict(os.environ, **env_extra)
    # Leaks are no finding here: a run cut short leaves what it held to the exit.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    folder, name = os.path.split(program)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen([binary, name], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=err)
        answers = serve_requests(child, out, requests) if requests else b""
        try:
            child.wait(timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            return None
        out.seek(0)
        err.seek(0)
        printed = re.sub(rb"localhost:\d+", b"localhost:PORT", out.read())  # a free port of the moment
        return printed, answers, err.read(), child.returncode


def allocation_count(binary, program, requests):
    out, answers, err, code = run(binary, program, requests, {"KESTRIN_COUNT_ALLOCATIONS": "1"})
    last = err.splitlines()[-1].decode()
    if code != 0 or not last.startswith("allocations: "):
        sys.exit(f"{program}: the run without failures ended with {code}: {err[-500:]!r}")
    return (out, answers), err[: err.rfind(b"allocations: ")], int(last.split()[1])


def verdict(result, normal_out, normal_err, oom_err):
    """None when the run ended soundly, else what was wrong."""
    if result is None:
        return "no end within the time limit"
    out, answers, err, code = result
    if code == 0 and ((out, answers), err) == (normal_out, normal_err):
        return None
    # The answers of a run cut short are whatever came before the end.
    if code == 1 and err == oom_err and normal_out[0].startswith(out):
        return None
    return f"exit {code}, stdout {out[-200:]!r}, answers {answers[-200:]!r}, stderr {err[-600:]!r}"


def main():
    binary, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    requests = requests_of(program)
    normal_out, normal_err, total = allocation_count(binary, program, requests)
    stride = 1
    if "--most-runs" in sys.argv:
        stride = max(1, 2 * total // int(sys.argv[sys.argv.index("--most-runs") + 1]))
    oom_err = f"Error in {os.path.basename(program)}: out of memory\n".encode()
    points = sorted({n for n in range(1, total + 2) if n % stride == 0 or n <= 100 or n > total - 100})
    runs = [(n, mode) for n in points for mode in ("once", "from")]

    def attempt(case):
        n, mode = case
        env = {"KESTRIN_FAIL_ALLOCATION": str(n)}
        if mode == "from":
            env["KESTRIN_FAIL_PERSISTS"] = "1"
        return case, verdict(run(binary, program, requests, env), normal_out, normal_err, oom_err)

    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
        for (n, mode), problem in pool.map(attempt, runs):
            if problem:
                findings.append(f"allocation {n} failing {mode}: {problem}")
    name = os.path.basename(program)
    every = f", every {stride}th allocation" if stride > 1 else ""
    print(f"{name}: {total} allocations, {len(runs)} runs{every}, {len(findings)} unsound")
    for f in findings[:20]:
        print("  " + f)
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
