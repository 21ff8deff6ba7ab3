#!/usr/bin/env python3
"""A program that needs X MB without a memory limit runs to its end under an
address-space or data limit (ulimit -v, ulimit -d) of X plus a fixed margin,
interpreted and built.

X is the peak resident memory (VmHWM) of a run without a limit. The margin is the
part of the process that such a limit counts though it is not resident: the
executable's own mappings and the stack, which under such a limit is at most 32 MiB.
A list's room to grow counts too: up to its own length again, 16 bytes an element in
the interpreter and 40 in a built program. The programs below hold their values in one
list whose length is just past a power of two, where that room is at its largest, and
the limit allows for it.

usage: memory_margin.py KESTRIN
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

from memory_bounds import limitable_binary
from native_limits import build, run

JOBS = 4  # runs at a time; ctest counts the test as that many processors
MB = 1 << 20

# mode: (fixed margin, room per element of the longest list, the list lengths)
MODES = {
    "interpreted": (80 * MB, 16, [2 ** 16 + 1, 2 ** 19 + 1, 2 ** 21 + 1]),
    "built": (48 * MB, 40, [2 ** 14 + 1, 2 ** 17 + 1, 2 ** 20 + 1]),
}
# name, the statement that adds one value of the shape to the list k
SHAPES = [
    ("small lists", "k.push([i])"),
    ("small dicts", 'k.push({"a": i})'),
    ("short strings", 'k.push("s" + i)'),
    ("objects", "k.push(new P(i))"),
]
# the name of each kind of limit, and its keyword for limited()
LIMITS = [("ulimit -v", "address_space"), ("ulimit -d", "data")]

# Runs a program and writes its peak resident memory in KiB and its exit status to the
# file named first. A process forked from this test would start with the test's own
# resident memory, which its peak would keep.
PEAK_HELPER = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    int status;
    struct rusage use;
    FILE* report;
    pid_t child;
    if (argc < 3) return 2;
    child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (child < 0 || wait4(child, &status, 0, &use) != child) return 2;
    report = fopen(argv[1], "w");
    if (!report) return 2;
    fprintf(report, "%ld %d\n", use.ru_maxrss, status);
    return fclose(report) == 0 ? 0 : 2;
}
"""


def source(statement, count):
    return ("class P { let v = 0\n func init(n) { this.v = n } }\nlet k = []\n"
            f"loop i in 0..{count} {{ {statement} }}\nprint(len(k))\n")


def compile_helper(folder):
    path = os.path.join(folder, "peak.c")
    with open(path, "w") as f:
        f.write(PEAK_HELPER)
    subprocess.run(["cc", "-O2", "-o", os.path.join(folder, "peak"), path], check=True)
    return os.path.join(folder, "peak")


def peak_bytes(helper, argv, folder):
    """The peak resident memory of `argv` run without a limit, or None when it failed."""
    report = os.path.join(folder, "peak.txt")
    subprocess.run([helper, report] + argv, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=True)
    with open(report) as f:
        kib, status = map(int, f.read().split())
    return kib << 10 if status == 0 else None


def make_cases(binary, root):
    """(mode, shape, count, argv, folder, what the limit allows beyond the peak) of
    every program, and the number of programs that could not be built."""
    cases, unbuilt = [], 0
    for mode, (margin, room, counts) in MODES.items():
        for shape, statement in SHAPES:
            for count in counts:
                folder = os.path.join(root, f"{mode}-{len(cases)}")
                os.mkdir(folder)
                if mode == "interpreted":
                    with open(os.path.join(folder, "prog.ks"), "w", encoding="utf-8") as f:
                        f.write(source(statement, count))
                    argv = [binary, "prog.ks"]
                else:
                    program = build(binary, folder, source(statement, count))
                    if program is None:
                        unbuilt += 1
                        continue
                    argv = [program]
                cases.append((mode, shape, count, argv, folder, margin + room * count))
    return cases, unbuilt


def sweep(binary, root):
    """Runs every case and gives the number that did not run to their end."""
    helper = compile_helper(root)
    cases, failed = make_cases(binary, root)

    def attempt(case):
        mode, shape, count, argv, folder, allowance = case
        peak = peak_bytes(helper, argv, folder)
        if peak is None:
            return [f"FAIL {mode} {shape} ({count}): fails without a limit"], 1
        lines, bad = [], 0
        for limit_name, kind in LIMITS:
            limit = peak + allowance
            got = run(argv, folder, timeout=120, **{kind: limit})
            ok = got == (f"{count}\n", "", 0)
            bad += not ok
            lines.append(f"{'ok  ' if ok else 'FAIL'} {mode:11} {shape:13} {count:8} elements: "
                         f"peak {peak / MB:6.1f} MB without a limit, {limit_name} {limit / MB:6.1f} MB: "
                         + ("ran to its end" if ok else f"exit {got[2]}, stdout {got[0][-80:]!r}, "
                                                       f"stderr {got[1][-200:]!r}"))
        return lines, bad

    with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
        for lines, bad in pool.map(attempt, cases):
            print("\n".join(lines), flush=True)
            failed += bad
    return failed


def main():
    binary = limitable_binary()
    if binary is None:
        return 0
    with tempfile.TemporaryDirectory(prefix="kestrin-margin-") as root:
        return 1 if sweep(binary, root) else 0


if __name__ == "__main__":
    sys.exit(main())
