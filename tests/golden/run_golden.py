#!/usr/bin/env python3
"""Runs one golden script test.

For tests/scripts/.../NAME.ks the expectations are, in order of preference:
  stdout     NAME.out, else the "// expect: TEXT" lines of the script, else nothing
  stderr     NAME.err, else the "// expect-error: TEXT" lines, else nothing
  exit code  NAME.code or a "// expect-exit: N" line, else 1 when stderr is expected, else 0
  stdin      NAME.in, else empty
  arguments  NAME.args (a JSON list replacing the script path; "{script}" stands for
             the script's file name), else just the script's file name
The script runs with its own folder as the working directory. KESTRIN_TEST_TMP names a
fresh empty folder the script may write into.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

EXPECT = re.compile(r"//\s*expect(-error|-exit)?:(?: (.*))?$")


def read(path, default=None):
    if os.path.exists(path):
        with open(path, "rb") as f:
            return f.read()
    return default


def inline_expectations(source):
    out, err, code = [], [], None
    for line in source.decode("utf-8", "replace").splitlines():
        m = EXPECT.search(line)
        if not m:
            continue
        kind, text = m.group(1), m.group(2) or ""
        if kind == "-error":
            err.append(text)
        elif kind == "-exit":
            code = int(text)
        else:
            out.append(text)
    return out, err, code


def joined(lines):
    return "".join(line + "\n" for line in lines).encode()


def show(label, data):
    sys.stdout.write(f"--- {label} ---\n{data.decode('utf-8', 'replace')}\n")


def main():
    binary, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder, name = os.path.dirname(script), os.path.basename(script)
    stem = script[:-3]
    source = read(script)
    out_lines, err_lines, inline_code = inline_expectations(source)

    want_out = read(stem + ".out", joined(out_lines))
    want_err = read(stem + ".err", joined(err_lines))
    code_file = read(stem + ".code")
    if code_file is not None:
        want_code = int(code_file.decode().strip())
    elif inline_code is not None:
        want_code = inline_code
    else:
        want_code = 1 if want_err else 0

    args_file = read(stem + ".args")
    args = json.loads(args_file) if args_file is not None else ["{script}"]
    args = [a.replace("{script}", name) for a in args]
    stdin = read(stem + ".in", b"")

    with tempfile.TemporaryDirectory(prefix="kestrin-test-") as tmp:
        env = dict(os.environ, KESTRIN_TEST_TMP=tmp)
        try:
            run = subprocess.run([binary] + args, cwd=folder, input=stdin, env=env,
                                 capture_output=True, timeout=50)
        except subprocess.TimeoutExpired:
            print("FAIL: timed out")
            return 1

    failed = False
    if run.stdout != want_out:
        failed = True
        show("expected stdout", want_out)
        show("actual stdout", run.stdout)
    if run.stderr != want_err:
        failed = True
        show("expected stderr", want_err)
        show("actual stderr", run.stderr)
    if run.returncode != want_code:
        failed = True
        print(f"exit code: expected {want_code}, got {run.returncode}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
