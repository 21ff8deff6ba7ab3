#!/usr/bin/env python3
"""A program made by `kestrin build` stops where the interpreter stops: nested calls
end with the depth message at the same level, and memory that runs out ends the
program with the out-of-memory message and exit code 1, never with a signal.

usage: native_limits.py KESTRIN
"""
import os
import resource
import subprocess
import sys
import tempfile

DEPTH = "Maksimum özyineleme derinliği aşıldı"
STACK = 256 << 20  # a stack this size holds the deepest calls; 8 MiB would stop them first
ADDRESS_SPACE = 64 << 20  # for the built programs, which never free

# name, script, its output: each script makes the deepest nesting allowed (100,000
# levels: a call, or the making of an object, each take one) and then one level more.
DEPTH_CASES = [
    ("function calls",
     "func f(n) { if n == 0 { return 0 } return 1 + f(n - 1) }\nprint(f(99999))\nprint(f(100000))\n",
     "99999\n"),
    ("method calls",
     "class A { func m(n) { if n == 0 { return 0 } return 1 + this.m(n - 1) } }\n"
     "let a = new A()\nprint(a.m(99999))\nprint(a.m(100000))\n",
     "99999\n"),
    ("an object made at the bottom",
     "class E { let v = 1 }\nfunc mk(n) { if n == 0 { return new E() } return mk(n - 1) }\n"
     "print(mk(99998).v)\nprint(mk(99999).v)\n",
     "1\n"),
    ("constructors making objects",
     "class B { let v = 0\n func init(n) { if n > 0 { this.v = new B(n - 1).v + 1 } } }\n"
     "print(new B(49999).v)\nprint(new B(50000).v)\n",
     "49999\n"),
    ("a call in a field initialiser",
     "func leaf() { return 7 }\nclass F { let v = leaf() }\n"
     "func mk(n) { if n == 0 { return new F() } return mk(n - 1) }\n"
     "print(mk(99997).v)\nprint(mk(99998).v)\n",
     "7\n"),
]

# name, script: each needs far more memory than the built program may have.
MEMORY_CASES = [
    ("growing text", 'let s = ""\nloop i in 0..100000 { s = s + "x" }\nprint(len(s))\n'),
    ("growing list", "let xs = []\nwhile true { xs.push(1) }\n"),
    ("display text of a shared tree", "let a = [1]\nloop i in 0..40 { a = [a, a] }\nprint(a)\n"),
]


def limited(stack=None, address_space=None, data=None):
    def apply():
        for kind, limit in ((resource.RLIMIT_STACK, stack), (resource.RLIMIT_AS, address_space),
                            (resource.RLIMIT_DATA, data)):
            if limit:
                resource.setrlimit(kind, (limit, limit))
    return apply


def run(argv, folder, timeout=60, **limits):
    """(stdout, stderr, exit code, or minus the signal that ended it) of `argv` under
    the limits named as for limited()."""
    done = subprocess.run(argv, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=limited(**limits), timeout=timeout)
    return done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace"), done.returncode


def build(binary, folder, source):
    """The path of the program built from `source`, or None after saying why not."""
    with open(os.path.join(folder, "prog.ks"), "w", encoding="utf-8") as f:
        f.write(source)
    out, err, code = run([binary, "build", "prog.ks"], folder)
    if code != 0:
        print(f"  build failed ({code}): {out}{err}")
        return None
    return os.path.join(folder, "prog")


def check(name, got, expected):
    if got == expected:
        print(f"ok   {name}")
        return 0
    print(f"FAIL {name}:\n  got      {got!r}\n  expected {expected!r}")
    return 1


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kestrin-native-limits-") as folder:
        for name, source, out in DEPTH_CASES:
            program = build(binary, folder, source)
            failed += check(f"{name}, interpreted", run([binary, "prog.ks"], folder, stack=STACK),
                            (out, f"Error in prog.ks: {DEPTH}\n", 1))
            failed += program is None or check(f"{name}, built", run([program], folder, stack=STACK),
                                               (out, f"{DEPTH}\n", 1))
        for name, source in MEMORY_CASES:
            program = build(binary, folder, source)
            failed += program is None or check(f"{name}, built", run([program], folder, address_space=ADDRESS_SPACE),
                                               ("", "out of memory\n", 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
