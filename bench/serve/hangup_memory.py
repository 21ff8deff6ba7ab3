#!/usr/bin/env python3
"""Resident memory of `serve` around clients that fetch a 48 MiB body and hang up.

Twenty clients read the whole response and close; then twenty close after the first
4 MiB. After each round the server's VmRSS is printed at moments after the last client
has gone, next to its idle size. A server that releases connections and response
buffers when the peer leaves is back near its idle size at once.

  bench/serve/hangup_memory.py [--kestrin build/kestrin] [--clients 20]
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BODY_MIB = 48
SCRIPT = f"""
let big = "0123456789abcdef"
while len(big) < 1048576 {{ big = big + big }}
let body = ""
loop i in 0..{BODY_MIB} {{ body = body + big }}
func h(req) {{ if req["path"] == "/big" {{ return body }} return "ok" }}
serve(0, h)
"""
MOMENTS = [0.0, 0.5, 1.0, 2.0]


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


def fetch(port, target, limit=None):
    """GET `target` and read up to `limit` bytes of the body (None: all of it), then close."""
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % target)
        data = b""
        while b"\r\n\r\n" not in data:
            data += s.recv(65536)
        head, _, rest = data.partition(b"\r\n\r\n")
        left = int(re.search(rb"Content-Length: (\d+)", head).group(1)) - len(rest)
        if limit is not None:
            left = min(left, limit)
        while left > 0:
            chunk = s.recv(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)


def round_of(port, clients, limit):
    threads = [threading.Thread(target=fetch, args=(port, b"/big", limit)) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrin", default=os.path.join(ROOT, "build", "kestrin"))
    parser.add_argument("--clients", type=int, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "big.ks")
        with open(path, "w") as f:
            f.write(SCRIPT)
        proc = subprocess.Popen([args.kestrin, path], stdout=subprocess.PIPE, text=True)
        try:
            port = int(re.search(r"http://localhost:(\d+)", proc.stdout.readline()).group(1))
            fetch(port, b"/")  # the worker threads are up
            print(f"idle: {resident_mib(proc.pid):.0f} MiB resident")
            for name, limit in [("whole body", None), ("first 4 MiB", 4 << 20)]:
                round_of(port, args.clients, limit)
                gone = time.monotonic()
                figures = []
                for moment in MOMENTS:
                    time.sleep(max(0.0, gone + moment - time.monotonic()))
                    figures.append(f"{moment:.1f} s: {resident_mib(proc.pid):5.0f} MiB")
                print(f"{args.clients} clients read the {name} of {BODY_MIB} MiB and hang up; "
                      f"resident after  " + ",  ".join(figures), flush=True)
        finally:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(main())
