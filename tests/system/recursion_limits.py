#!/usr/bin/env python3
"""Deep recursion under an address-space or data limit ends with the depth error,
out of memory or a normal end, interpreted and built, at every limit: never a signal,
and what was printed before stays printed. The stack a program runs on is taken whole
at start, so memory the heap takes later cannot take its room; a start with too
little memory for anything ends with the out-of-memory error, and a start with enough
runs the program (never the depth error for a program without recursion).

usage: recursion_limits.py KESTRIN
"""
import collections
import concurrent.futures
import os
import signal
import sys
import tempfile

from memory_bounds import limitable_binary
import native_limits
from native_limits import DEPTH, build

JOBS = 4  # runs at a time; ctest counts the test as that many processors
KIB = 1 << 10
MB = 1 << 20
# the name of each kind of limit, and its keyword for limited()
KINDS = {"ulimit -v": "address_space", "ulimit -d": "data"}
BOTH = list(KINDS)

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
# name, script, its whole output, the limits in bytes, the kinds of limit
SWEEPS = [
    ("recursion keeping lists alive", GROWING, "start\n", [mb * MB for mb in range(40, 61, 2)], BOTH),
    ("plain recursion with 152 MiB held", FILLED, "start\nfilled\n50000\n", [mb * MB for mb in range(150, 231)],
     BOTH),
    # A data limit of a few MiB leaves the stack its least size (the executable alone
    # maps more than that, so an address-space limit stops the start).
    ("recursion keeping lists alive, little data", GROWING, "start\n", [kib * KIB for kib in range(512, 8193, 256)],
     ["ulimit -d"]),
]
SOUND = {"normal end", "depth error", "out of memory"}
SHOWN_FAILURES = 5  # runs of a sweep that ended unsoundly shown in full; the summary counts them all
# Limits of 256 MiB to 1 GiB, whose eighth is more than the stack may have under a
# limit: a program that fits runs to its end.
HI_LIMITS = [mb * MB for mb in (256, 512, 768, 1024)]

# A stack limit does not bound the stack the program runs on: ordinary programs and
# ten thousand nested calls run under ulimit -s 256 (with an address-space limit).
SMALL_STACK = (256 << 10, 400 * MB)
SMALL_STACK_CASES = [
    ("print(1)", "print(1)\n", "1\n"),
    ("10,000 nested calls", "func r(n) { if n == 0 { return 0 } return 1 + r(n - 1) }\nprint(r(10000))\n", "10000\n"),
]


def run(argv, folder, **limits):
    """native_limits.run with room for the slowest deep recursions."""
    return native_limits.run(argv, folder, timeout=120, **limits)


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


def sweep(name, runs, pool, sound=SOUND, at_start_up=False):
    """Runs each (label, argv, folder, kind of limit, limit, whole output, error
    prefix) and reports the outcomes counted; gives the number of runs that ended in
    a way not in `sound`. At start-up the dynamic loader may refuse to start the
    program at all."""
    def attempt(case):
        label, argv, folder, kind, limit, whole, prefix = case
        got = run(argv, folder, **{KINDS[kind]: limit})
        how = "loader refused" if at_start_up and loader_refused(got) else outcome(got, whole, prefix)
        return f"{label} under {kind}", limit, got, how if how in sound else None

    counts = collections.Counter()
    failed = 0
    for label, limit, got, how in pool.map(attempt, runs):
        counts[f"{label}: {how or 'unsound'}"] += 1
        if how is None:
            failed += 1
            if failed <= SHOWN_FAILURES:
                print(f"FAIL {name}, {label} {limit >> 10} KiB: exit {got[2]}\n"
                      f"  stdout {got[0][-200:]!r}\n  stderr {got[1][-300:]!r}")
    summary = ", ".join(f"{counts[k]} {k}" for k in sorted(counts))
    print(f"{'FAIL' if failed else 'ok  '} {name}: {len(runs)} runs: {summary}")
    return failed


def lowest_starting_limit(argv, folder, kind):
    """The lowest limit of that kind in KiB, found by bisection, under which `argv`
    prints "hi" and ends normally."""
    low, high = 8, 400 * 1024  # fails, works
    while high - low > 4:
        middle = (low + high) // 2
        if run(argv, folder, **{KINDS[kind]: middle << 10})[:3] == ("hi\n", "", 0):
            high = middle
        else:
            low = middle
    return high


def exec_floor(argv, folder, kind, below):
    """The lowest limit of that kind in KiB, found by bisection, under which the kernel
    finishes loading `argv`. Under a smaller data limit it cannot map the program's
    data after it has dropped the old program, and ends the process with SIGSEGV
    before any of its code has run."""
    low, high = 8, below  # killed by the kernel, starts
    while high - low > 4:
        middle = (low + high) // 2
        if run(argv, folder, **{KINDS[kind]: middle << 10})[:3] == ("", "", -signal.SIGSEGV):
            low = middle
        else:
            high = middle
    return high


def start_up_runs(label, argv, folder, oom_line):
    """Limits of each kind in 8 KiB steps around the lowest that lets `argv` start,
    where the memory for the exception a failed allocation throws may be missing."""
    runs = []
    for kind in KINDS:
        lowest = lowest_starting_limit(argv, folder, kind)
        start = max(lowest - 1024, exec_floor(argv, folder, kind, lowest))
        runs += [(label, argv, folder, kind, kib << 10, "hi\n", oom_line) for kib in range(start, lowest + 257, 8)]
    return runs


def main():
    binary = limitable_binary()
    if binary is None:
        return 0
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kestrin-recursion-") as root, \
            concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
        def folder_with(name, source):
            folder = os.path.join(root, name)
            os.mkdir(folder)
            program = build(binary, folder, source)  # writes prog.ks, builds prog
            return folder, program

        for index, (name, source, whole, limits, kinds) in enumerate(SWEEPS):
            folder, program = folder_with(f"sweep{index}", source)
            runs = [("interpreted", [binary, "prog.ks"], folder, kind, limit, whole, "Error in prog.ks: ")
                    for kind in kinds for limit in limits]
            if program is None:
                failed += 1
            else:
                runs += [("built", [program], folder, kind, limit, whole, "") for kind in kinds for limit in limits]
            failed += sweep(name, runs, pool)

        folder, program = folder_with("start", 'print("hi")\n')
        interpreted = [binary, "-c", 'print("hi")']
        runs = start_up_runs("interpreted", interpreted, folder, "Error: ")
        if program is None:
            failed += 1
        else:
            runs += start_up_runs("built", [program], folder, "")
        failed += sweep("start-up with little memory", runs, pool, sound={"normal end", "out of memory", "loader refused"},
                        at_start_up=True)
        runs = [(label, argv, folder, kind, limit, "hi\n", "")
                for label, argv in (("interpreted", interpreted), ("built", [program])) if argv[0]
                for kind in KINDS for limit in HI_LIMITS]
        failed += sweep("start under limits of 256 MiB to 1 GiB", runs, pool, sound={"normal end"})

        for index, (name, source, out) in enumerate(SMALL_STACK_CASES):
            folder, program = folder_with(f"stack{index}", source)
            stack, address_space = SMALL_STACK
            for label, argv in (("interpreted", [binary, "prog.ks"]), ("built", [program])):
                if argv[0] is None:
                    failed += 1
                    continue
                got = run(argv, folder, address_space=address_space, stack=stack)
                if got == (out, "", 0):
                    print(f"ok   {name} under ulimit -s 256, {label}")
                else:
                    failed += 1
                    print(f"FAIL {name} under ulimit -s 256, {label}: exit {got[2]}, stdout {got[0]!r}, "
                          f"stderr {got[1][-300:]!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
