#!/usr/bin/env python3
"""Deep recursion under an address-space limit ends with the depth error, out of
memory or a normal end, interpreted and built, at every limit: never a signal, and
what was printed before stays printed. The stack a program runs on is taken whole at
start, so memory the heap takes later cannot take its room; and a start with too
little memory for anything ends with the out-of-memory error too.

usage: recursion_limits.py KESTRIN
"""
import collections
import concurrent.futures
import os
import subprocess
import sys
import tempfile

from memory_bounds import sanitized
from native_limits import DEPTH, build, limited

JOBS = 4  # runs at a time; ctest counts the test as that many processors
MB = 1 << 20

# Each level keeps a new list of 40 numbers alive until memory or the stack runs out.
GROWING = ('print("start")\nfunc r(n, acc) { return r(n + 1, [acc, [' + ", ".join(map(str, range(40))) +
           ']]) }\nr(0, null)\n')
# 152 MiB held in texts of 1 MiB, then a plain recursion 50,000 deep. Under a limit
# that leaves a little more room each step this is the same as a fill growing by 1 MiB
# a step under one limit, and one built program serves the whole sweep.
FILLED = """print("start")
let hold = []
let chunk = "x"
while len(chunk) < 1048576 { chunk = chunk + chunk }
let i = 0
while i < 152 { hold.push(chunk + i)
 i = i + 1 }
print("filled")
func r(n) { if n == 0 { return 0 } return 1 + r(n - 1) }
print(r(50000))
"""
# name, script, its whole output, the limits in MB
SWEEPS = [
    ("recursion keeping lists alive", GROWING, "start\n", range(40, 61, 2)),
    ("plain recursion with 152 MiB held", FILLED, "start\nfilled\n50000\n", range(150, 231)),
]

# A stack limit does not bound the stack the program runs on: ordinary programs and
# ten thousand nested calls run under ulimit -s 256 (with an address-space limit).
SMALL_STACK = (256 << 10, 400 * MB)
SMALL_STACK_CASES = [
    ("print(1)", "print(1)\n", "1\n"),
    ("10,000 nested calls", "func r(n) { if n == 0 { return 0 } return 1 + r(n - 1) }\nprint(r(10000))\n", "10000\n"),
]


def run(argv, folder, address_space, stack=None):
    """(stdout, stderr, exit code, or minus the signal that ended it)."""
    done = subprocess.run(argv, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                          preexec_fn=limited(stack=stack, address_space=address_space))
    return done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace"), done.returncode


def outcome(got, whole_output, error_prefix):
    """How a run ended: "normal end", "depth error" or "out of memory", or None when
    it ended in any other way or lost what it had printed."""
    out, err, code = got
    if (out, err, code) == (whole_output, "", 0):
        return "normal end"
    kept = whole_output.startswith(out) and (out == "" or out.endswith("\n"))
    for name, message in (("depth error", DEPTH), ("out of memory", "out of memory")):
        if kept and code == 1 and err == f"{error_prefix}{message}\n":
            return name
    return None


def loader_refused(got):
    """The dynamic loader found no room for the libraries before the program began."""
    _, err, code = got
    return code == 127 and ("error while loading shared libraries" in err or "cannot allocate TLS" in err)


def sweep(name, runs, pool, at_start_up=False):
    """Runs each (label, argv, folder, limit, whole output, error prefix) and reports
    the outcomes counted; gives the number of runs that ended in any other way. At
    start-up the dynamic loader may refuse to start the program at all."""
    def attempt(case):
        label, argv, folder, limit, whole, prefix = case
        got = run(argv, folder, limit)
        how = "loader refused" if at_start_up and loader_refused(got) else outcome(got, whole, prefix)
        return label, limit, got, how

    counts = collections.Counter()
    failed = 0
    for label, limit, got, how in pool.map(attempt, runs):
        counts[f"{label}: {how or 'unsound'}"] += 1
        if how is None:
            failed += 1
            print(f"FAIL {name}, {label}, under {limit >> 10} KiB: exit {got[2]}\n"
                  f"  stdout {got[0][-200:]!r}\n  stderr {got[1][-300:]!r}")
    summary = ", ".join(f"{counts[k]} {k}" for k in sorted(counts))
    print(f"{'FAIL' if failed else 'ok  '} {name}: {len(runs)} runs: {summary}")
    return failed


def lowest_starting_limit(argv, folder):
    """The lowest address-space limit in KiB, found by bisection, under which `argv`
    prints "hi" and ends normally."""
    low, high = 1024, 400 * 1024  # fails, works
    while high - low > 4:
        middle = (low + high) // 2
        if run(argv, folder, middle << 10)[:3] == ("hi\n", "", 0):
            high = middle
        else:
            low = middle
    return high


def start_up_runs(label, argv, folder, oom_line):
    """Limits in 8 KiB steps around the lowest that lets `argv` start, where the
    memory for the exception a failed allocation throws may be missing."""
    lowest = lowest_starting_limit(argv, folder)
    return [(label, argv, folder, kib << 10, "hi\n", oom_line)
            for kib in range(max(lowest - 1024, 8), lowest + 257, 8)]


def main():
    binary = os.path.abspath(sys.argv[1])
    if sanitized(binary):
        print("skip: a sanitizer build cannot run under an address-space limit")
        return 0
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kestrin-recursion-") as root, \
            concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
        def folder_with(name, source):
            folder = os.path.join(root, name)
            os.mkdir(folder)
            program = build(binary, folder, source)  # writes prog.ks, builds prog
            return folder, program

        for index, (name, source, whole, limits) in enumerate(SWEEPS):
            folder, program = folder_with(f"sweep{index}", source)
            runs = [("interpreted", [binary, "prog.ks"], folder, mb * MB, whole, "Error in prog.ks: ")
                    for mb in limits]
            if program is None:
                failed += 1
            else:
                runs += [("built", [program], folder, mb * MB, whole, "") for mb in limits]
            failed += sweep(name, runs, pool)

        folder, program = folder_with("start", 'print("hi")\n')
        runs = start_up_runs("interpreted", [binary, "-c", 'print("hi")'], folder, "Error: ")
        if program is None:
            failed += 1
        else:
            runs += start_up_runs("built", [program], folder, "")
        failed += sweep("start-up with little memory", runs, pool, at_start_up=True)

        for index, (name, source, out) in enumerate(SMALL_STACK_CASES):
            folder, program = folder_with(f"stack{index}", source)
            stack, address_space = SMALL_STACK
            for label, argv in (("interpreted", [binary, "prog.ks"]), ("built", [program])):
                if argv[0] is None:
                    failed += 1
                    continue
                got = run(argv, folder, address_space, stack=stack)
                if got == (out, "", 0):
                    print(f"ok   {name} under ulimit -s 256, {label}")
                else:
                    failed += 1
                    print(f"FAIL {name} under ulimit -s 256, {label}: exit {got[2]}, stdout {got[0]!r}, "
                          f"stderr {got[1][-300:]!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
