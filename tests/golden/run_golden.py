#!/usr/bin/env python3
"""Runs one golden script test.

    run_golden.py [--built] KESTRIN SCRIPT

For tests/scripts/.../NAME.ks the expectations are, in order of preference:
  stdout     NAME.out, else the "// expect: TEXT" lines of the script, else nothing
  stderr     NAME.err, else the "// expect-error: TEXT" lines, else nothing
  exit code  a "// expect-exit: N" line, else 1 when stderr is expected, else 0
  stdin      NAME.in, else the "// stdin: TEXT" lines (each gives TEXT and a line feed),
             else empty
  arguments  a "// args: [...]" line (a JSON list replacing the script path; "{script}"
             stands for the script's file name), else just the script's file name
NAME.out, NAME.err and NAME.in are for bytes an inline line cannot hold: output without
a final line feed, bytes that are not UTF-8, carriage returns.
The script runs with its own folder as the working directory. KESTRIN_TEST_TMP names a
fresh empty folder the script may write into. On a mismatch the runner prints a
unified diff and names the script line of the first expectation that failed.

With --built the script is compiled by "kestrin build" and the program it makes runs
in its place, against the same expectations. A script whose compiled program must
behave the same says so with a "// built: same" line; the test list then runs it both
ways.
"""
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile

DIRECTIVE = re.compile(r"//\s*(expect|expect-error|expect-exit|args|stdin|built):(?: (.*))?$")


def read(path, default=None):
    if os.path.exists(path):
        with open(path, "rb") as f:
            return f.read()
    return default


class Inline:
    """The directives written in the script itself, with their line numbers."""

    def __init__(self, source):
        self.out, self.err, self.stdin = [], [], []
        self.code = self.args = None
        for number, line in enumerate(source.decode("utf-8", "replace").splitlines(), 1):
            m = DIRECTIVE.search(line)
            if not m:
                continue
            kind, text = m.group(1), m.group(2) or ""
            if kind == "expect":
                self.out.append((number, text))
            elif kind == "expect-error":
                self.err.append((number, text))
            elif kind == "expect-exit":
                self.code = int(text)
            elif kind == "args":
                self.args = json.loads(text)
            elif kind == "stdin":
                self.stdin.append(text)


def joined(lines):
    return "".join(text + "\n" for _, text in lines).encode()


def report(label, want, got, inline_lines, script_name):
    """Prints a unified diff of one stream and the first failing inline expectation."""
    want_lines = want.decode("utf-8", "replace").splitlines(keepends=True)
    got_lines = got.decode("utf-8", "replace").splitlines(keepends=True)
    sys.stdout.write(f"--- {label} differs ---\n")
    sys.stdout.writelines(difflib.unified_diff(want_lines, got_lines, f"expected {label}",
                                               f"actual {label}", lineterm="\n"))
    if not want.endswith(b"\n") or not got.endswith(b"\n"):
        sys.stdout.write("\n")
    if inline_lines:
        for i, (number, text) in enumerate(inline_lines):
            actual = got_lines[i].rstrip("\n") if i < len(got_lines) else None
            if actual != text:
                shown = "nothing" if actual is None else repr(actual)
                print(f"{script_name}:{number}: expected {text!r}, got {shown}")
                return
        print(f"{script_name}: unexpected output after the last expectation")


def build(binary, script, folder, tmp):
    """Compiles the script into tmp: the program's path, or None after saying why not."""
    program = os.path.join(tmp, "program")
    run = subprocess.run([binary, "build", script, "-o", program], cwd=folder,
                         capture_output=True, timeout=50)
    if run.returncode != 0:
        print(f"FAIL: kestrin build exited with {run.returncode}")
        sys.stdout.write(run.stdout.decode("utf-8", "replace"))
        sys.stdout.write(run.stderr.decode("utf-8", "replace"))
        return None
    return program


def main():
    built = sys.argv[1] == "--built"
    binary, script = (os.path.abspath(a) for a in sys.argv[1 + built:3 + built])
    folder, name = os.path.dirname(script), os.path.basename(script)
    stem = script[:-3]
    inline = Inline(read(script))

    out_file, err_file = read(stem + ".out"), read(stem + ".err")
    want_out = out_file if out_file is not None else joined(inline.out)
    want_err = err_file if err_file is not None else joined(inline.err)
    if inline.code is not None:
        want_code = inline.code
    else:
        want_code = 1 if want_err else 0

    args = inline.args if inline.args is not None else ["{script}"]
    args = [a.replace("{script}", name) for a in args]
    stdin = read(stem + ".in", "".join(t + "\n" for t in inline.stdin).encode())

    with tempfile.TemporaryDirectory(prefix="kestrin-test-") as tmp:
        env = dict(os.environ, KESTRIN_TEST_TMP=tmp)
        command = [binary] + args
        if built:
            if inline.args is not None:
                print("FAIL: a built program takes no // args: line")
                return 1
            program = build(binary, script, folder, tmp)
            if program is None:
                return 1
            command = [program]
        try:
            run = subprocess.run(command, cwd=folder, input=stdin, env=env,
                                 capture_output=True, timeout=50)
        except subprocess.TimeoutExpired:
            print("FAIL: timed out")
            return 1

    failed = False
    if run.stdout != want_out:
        failed = True
        report("stdout", want_out, run.stdout, inline.out if out_file is None else None, name)
    if run.stderr != want_err:
        failed = True
        report("stderr", want_err, run.stderr, inline.err if err_file is None else None, name)
    if run.returncode != want_code:
        failed = True
        print(f"exit code: expected {want_code}, got {run.returncode}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
