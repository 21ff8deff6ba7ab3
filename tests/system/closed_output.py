#!/usr/bin/env python3
"""A reader that goes away ends the run: output into a broken pipe stops the script
quietly with exit code 1, as a pipeline (`kestrin prog.ks | head -1`) expects.

usage: closed_output.py KESTRIN
"""
import os
import subprocess
import sys

PROGRAMS = [
    "loop { print(1) }",
    'loop { input("prompt> ") }',
]


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    for code in PROGRAMS:
        read_end, write_end = os.pipe()
        child = subprocess.Popen([binary, "-c", code], stdout=write_end, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL)
        os.close(write_end)
        first = os.read(read_end, 1)  # the script is writing
        os.close(read_end)            # ... and its reader leaves
        try:
            _, err = child.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            print(f"FAIL {code!r}: still running after its reader left")
            failed += 1
            continue
        if first == b"" or child.returncode != 1 or err != b"":
            print(f"FAIL {code!r}: first byte {first!r}, exit {child.returncode}, stderr {err!r}")
            failed += 1
        else:
            print(f"ok   {code!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
