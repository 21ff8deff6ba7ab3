#!/usr/bin/env python3
"""Programs that run out of memory under an address-space limit end with what they
printed kept, the one-line out-of-memory error and exit code 1, at every limit: never
a signal or an abort. Objects, objects kept in a list, and a script or import that
reads a device without end.

usage: out_of_memory.py KESTRIN
"""
import concurrent.futures
import os
import resource
import subprocess
import sys
import tempfile

from memory_bounds import limitable_binary

LIMITS_MB = [150, 250, 400]
JOBS = 4  # runs at a time; ctest counts the test as that many processors

GROWING_OBJECTS = """print("start")
class Node { let next = null
  let v = 0 }
let head = null
let i = 0
while true { let n = new Node(); n.next = head; n.v = i; head = n; i = i + 1 }
"""

OBJECTS_IN_A_LIST = """print("start")
class N { }
let xs = []
while true { xs.push(new N()) }
"""

IMPORTED_DEVICE = """print("start")
import "/dev/zero"
"""

# name, script text (None: the arguments name the file to run), arguments after the
# executable, expected stdout, expected stderr
CASES = [
    ("objects linked in a chain", GROWING_OBJECTS, ["case.ks"], b"start\n", b"Error in case.ks: out of memory\n"),
    ("objects kept in a list", OBJECTS_IN_A_LIST, ["case.ks"], b"start\n", b"Error in case.ks: out of memory\n"),
    ("a device imported", IMPORTED_DEVICE, ["case.ks"], b"start\n", b"Error in case.ks: out of memory\n"),
    ("a device as the script", None, ["/dev/zero"], b"", b"Error in /dev/zero: out of memory\n"),
]


def run(binary, args, folder, limit_bytes):
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    done = subprocess.run([binary] + args, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=limited, timeout=120)
    return done.stdout, done.stderr, done.returncode


def main():
    binary = limitable_binary()
    if binary is None:
        return 0
    with tempfile.TemporaryDirectory(prefix="kestrin-oom-") as root:
        runs = []
        for index, (name, source, args, out, err) in enumerate(CASES):
            folder = os.path.join(root, str(index))
            os.mkdir(folder)
            if source is not None:
                with open(os.path.join(folder, "case.ks"), "w", encoding="utf-8") as f:
                    f.write(source)
            runs += [(name, args, folder, mb, (out, err, 1)) for mb in LIMITS_MB]

        def attempt(case):
            name, args, folder, mb, expected = case
            return name, mb, run(binary, args, folder, mb << 20), expected

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            for name, mb, got, expected in pool.map(attempt, runs):
                if got != expected:
                    print(f"FAIL {name} under {mb} MB: exit {got[2]}, stdout {got[0][-200:]!r}, "
                          f"stderr {got[1][-300:]!r}")
                    failed += 1
                else:
                    print(f"ok   {name} under {mb} MB")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
