#!/usr/bin/env python3
"""A library loaded on first use (libcurl for the first request, SDL for the first
window) that cannot be loaded for lack of memory ends the run with the out-of-memory
error, like any failed allocation, and is loaded once memory is back: in the shell the
next line gets its answer.

Each case runs two shell lines under an address-space limit. The first fills memory
to a few MiB short of the limit, far less than the library needs, and then uses it;
the second, run after the first line's memory was freed, uses it again.

usage: library_loads.py KESTRIN
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading

from memory_bounds import limitable_binary
from native_limits import limited

LIMIT_KB = 200 * 1024
HEADROOM_KB = 4 * 1024  # what the first line leaves; each library needs over 15 MiB
FILL = ('func mapped_kb() { return int(regex_find("[0-9]+", regex_find("VmSize:\\\\s*[0-9]+", '
        'read_file("/proc/self/status")))) } '
        'let hold = [] let chunk = "x" while len(chunk) < 1048576 { chunk = chunk + chunk } '
        f'while mapped_kb() < {LIMIT_KB - HEADROOM_KB} {{ hold.push(chunk + len(hold)) }} ')
BANNER = "Kestrin Programming Language v1.0\nType 'exit' or 'quit' to exit\n"

# name, the use of the library, what it prints once loaded, environment
CASES = [
    ("libcurl", 'print(http_get("{url}"))', "hello", {}),
    ("SDL", "print(window_open(8, 8))", "true", {"SDL_VIDEODRIVER": "dummy"}),
]


class Hello(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "5")
        self.end_headers()
        self.wfile.write(b"hello")

    def log_message(self, *args):
        pass


def main():
    binary = limitable_binary()
    if binary is None:
        return 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Hello)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    failed = 0
    try:
        with tempfile.TemporaryDirectory(prefix="kestrin-library-") as folder:
            for name, use, loaded, env in CASES:
                use = use.replace("{url}", url)
                lines = f"{FILL}{use}\n{use}\n"
                done = subprocess.run([binary], cwd=folder, input=lines.encode(), capture_output=True,
                                      timeout=120, env={**os.environ, **env},
                                      preexec_fn=limited(address_space=LIMIT_KB << 10))
                got = (done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace"), done.returncode)
                expected = (f"{BANNER}kestrin> kestrin> {loaded}\nkestrin> ", "Error: out of memory\n", 0)
                if got == expected:
                    print(f"ok   {name}")
                else:
                    failed += 1
                    print(f"FAIL {name}:\n  got      {got!r}\n  expected {expected!r}")
    finally:
        server.shutdown()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
