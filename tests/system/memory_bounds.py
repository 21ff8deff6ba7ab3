#!/usr/bin/env python3
"""Scripts whose memory grows without bound end with a clean error while the process
stays small, and deep recursion stops for its stack alone: each case runs under an
address-space limit and must give the expected output with its peak resident memory
under the case's bound.

usage: memory_bounds.py KESTRIN
"""
import concurrent.futures
import os
import resource
import subprocess
import sys
import tempfile

LIMIT = 3 << 30  # bytes of address space, unless a case names its own
JOBS = 4  # runs at a time; ctest counts the test as that many processors


def limited(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def sanitized(binary):
    """AddressSanitizer reserves terabytes of address space, so it cannot run under the
    limit; such a build runs the cases that need no limit, unlimited."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def limitable_binary():
    """The executable named on the command line, or None after saying that the test
    is skipped because it is a sanitizer build, which no limit lets run."""
    binary = os.path.abspath(sys.argv[1])
    if sanitized(binary):
        print("skip: a sanitizer build cannot run under an address-space limit")
        return None
    return binary


def run(binary, source, folder, limit):
    """(stdout, stderr, exit code, peak resident bytes) of the script `source`."""
    path = os.path.join(folder, "case.ks")
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen([binary, "case.ks"], cwd=folder, stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL, preexec_fn=limited(limit) if limit else None)
        _, status, usage = os.wait4(child.pid, 0)
        out.seek(0)
        err.seek(0)
        return out.read(), err.read(), os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024


# name, script, stdout, stderr, exit code, bound of the peak resident memory, the
# address-space limit, whether the case needs it (a sanitizer build runs the others
# unlimited; without a limit these would take the machine's memory).
CASES = [
    # Recursion that keeps ever longer texts alive runs until memory runs out: the
    # depth error is for a stack used up, and try does not catch running out of memory.
    ("growing recursion",
     'func r(s) { return r(s + "' + "x" * 1000 + '") }\n'
     'try { r("") } catch (e) { print(e) }\nprint("after")\n',
     b"", b"Error in case.ks: out of memory\n", 1, 400 << 20, 400 << 20, True),
    # Memory held below deep frames is no reason to stop the recursion while it fits.
    ("recursion holding a large list",
     "func r(n, held) { if n == 600 { return len(held) }\n if n == 300 { held = range(8000000) }\n"
     " return r(n + 1, held) }\ntry { print(r(0, [])) } catch (e) { print(e) }\nprint(\"after\")\n",
     b"8000000\nafter\n", b"", 0, 300 << 20, 400 << 20, False),
    # An indented text that would grow with the square of the nesting is refused at once.
    ("deep json_pretty",
     "let l = []\nlet i = 0\nwhile i < 1000000 { l = [l]\n i = i + 1 }\n"
     "print(len(json_str(l)))\nprint(json_pretty(l))\n",
     b"2000002\n", b"Error in case.ks: out of memory\n", 1, 300 << 20, LIMIT, False),
    # Method tables follow each class's own methods, however many names the program has.
    ("many classes",
     "".join(f"let v{i} = {i}\n" for i in range(200000)) +
     "".join(f"class C{i} {{ func m() {{ return {i} }} }}\n" for i in range(20000)) +
     "print(new C19999().m())\n",
     b"19999\n", b"", 0, 500 << 20, LIMIT, False),
]


def main():
    binary = os.path.abspath(sys.argv[1])
    under_sanitizer = sanitized(binary)
    with tempfile.TemporaryDirectory(prefix="kestrin-memory-") as root:
        def attempt(indexed_case):
            index, (name, source, out, err, code, peak_bound, limit, needs_limit) = indexed_case
            if under_sanitizer:
                if needs_limit:
                    return f"skip {name}: sanitizer build", False
                peak_bound *= 4  # shadow memory and quarantine
            folder = os.path.join(root, str(index))
            os.mkdir(folder)
            got_out, got_err, got_code, peak = run(binary, source, folder, None if under_sanitizer else limit)
            if (got_out, got_err, got_code) != (out, err, code) or peak > peak_bound:
                return (f"FAIL {name}: exit {got_code}, peak {peak >> 20} MiB (bound {peak_bound >> 20} MiB)\n"
                        f"  stdout {got_out[:300]!r}\n  stderr {got_err[:300]!r}"), True
            return f"ok   {name}: peak {peak >> 20} MiB", False

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            for report, case_failed in pool.map(attempt, enumerate(CASES)):
                print(report)
                failed += case_failed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
