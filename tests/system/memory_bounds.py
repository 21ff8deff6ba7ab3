#!/usr/bin/env python3
"""Scripts whose memory grows without bound end with a clean error while the process
stays small: each case runs under an address-space limit and must give the expected
output with its peak resident memory under the case's bound.

usage: memory_bounds.py KESTRIN
"""
import os
import resource
import subprocess
import sys
import tempfile

LIMIT = 3 << 30  # bytes of address space; the interpreter reserves 1 GiB of it for its stack


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def sanitized(binary):
    """AddressSanitizer reserves terabytes of address space, so it cannot run under the
    limit; such a build runs the cases that need no limit, unlimited."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def run(binary, source, folder, limit):
    """(stdout, stderr, exit code, peak resident bytes) of the script `source`."""
    path = os.path.join(folder, "case.ks")
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen([binary, "case.ks"], cwd=folder, stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL, preexec_fn=limited if limit else None)
        _, status, usage = os.wait4(child.pid, 0)
        out.seek(0)
        err.seek(0)
        return out.read(), err.read(), os.waitstatus_to_exitcode(status), usage.ru_maxrss * 1024


# name, script, stdout, stderr, exit code, bound of the peak resident memory, whether
# the case needs the limit (without it the guard would allow a quarter of the machine).
CASES = [
    # Recursion that keeps ever longer texts alive stops with the catchable depth error.
    ("growing recursion",
     'func r(s) { return r(s + "' + "x" * 1000 + '") }\n'
     'try { r("") } catch (e) { print(e) }\nprint("after")\n',
     "Maksimum özyineleme derinliği aşıldı\nafter\n".encode(), b"", 0, LIMIT // 2, True),
    # An indented text that would grow with the square of the nesting is refused at once.
    ("deep json_pretty",
     "let l = []\nlet i = 0\nwhile i < 1000000 { l = [l]\n i = i + 1 }\n"
     "print(len(json_str(l)))\nprint(json_pretty(l))\n",
     b"2000002\n", b"Error in case.ks: out of memory\n", 1, 300 << 20, False),
    # Method tables follow each class's own methods, however many names the program has.
    ("many classes",
     "".join(f"let v{i} = {i}\n" for i in range(200000)) +
     "".join(f"class C{i} {{ func m() {{ return {i} }} }}\n" for i in range(20000)) +
     "print(new C19999().m())\n",
     b"19999\n", b"", 0, 500 << 20, False),
]


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kestrin-memory-") as folder:
        under_sanitizer = sanitized(binary)
        for name, source, out, err, code, peak_bound, needs_limit in CASES:
            if under_sanitizer:
                if needs_limit:
                    print(f"skip {name}: sanitizer build")
                    continue
                peak_bound *= 4  # shadow memory and quarantine
            got_out, got_err, got_code, peak = run(binary, source, folder, not under_sanitizer)
            if (got_out, got_err, got_code) != (out, err, code) or peak > peak_bound:
                print(f"FAIL {name}: exit {got_code}, peak {peak >> 20} MiB (bound {peak_bound >> 20} MiB)\n"
                      f"  stdout {got_out[:300]!r}\n  stderr {got_err[:300]!r}")
                failed += 1
            else:
                print(f"ok   {name}: peak {peak >> 20} MiB")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
