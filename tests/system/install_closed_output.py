#!/usr/bin/env python3
"""`kestrin install` whose standard output nobody reads (`kestrin install | true`):
every module is still installed, and install reports the output it could not write on
standard error and exits with 1.

usage: install_closed_output.py KESTRIN
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from install_project import Project, finish, run_cases, snapshot, write_files  # noqa: E402

NOT_WRITTEN = "standart çıktıya yazılamadı: Broken pipe"


def install_into_closed_pipe(binary, project):
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        install = subprocess.Popen([binary, "install"], cwd=project.path, stdin=subprocess.DEVNULL, stdout=write_end,
                                   stderr=subprocess.PIPE)
    finally:
        os.close(write_end)
    code, _, err = finish(install, "its start")
    return code, err


def closed_case(binary, root):
    source = os.path.join(root, "lib")
    write_files(source, {"main.ks": "print(1)\n", "sub/b.ks": "b\n"})
    missing = os.path.join(root, "missing")
    cases = [
        ("modules", {n: {"path": source} for n in "abc"}, "abc", "Kurulum hatası: %s\n" % NOT_WRITTEN),
        ("one fails", {"a": {"path": source}, "b": {"path": missing}, "c": {"path": source}}, "ac",
         "  ✗ b: kaynak klasör yok: %s\nKurulum hatası: 1 bağımlılık kurulamadı; %s\n" % (missing, NOT_WRITTEN)),
        ("no dependencies", {}, "", "Kurulum hatası: %s\n" % NOT_WRITTEN),
    ]
    for what, dependencies, installed, expected_err in cases:
        project = Project(root, what.replace(" ", "-"), dependencies)
        code, err = install_into_closed_pipe(binary, project)
        assert (code, err) == (1, expected_err), "%s: exit %d, %r" % (what, code, err)
        for name in installed:
            assert snapshot(project.module(name)) == snapshot(source), "%s: module %s not installed" % (what, name)


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kestrin-install-closed-output-") as root:
        return run_cases([("closed standard output", lambda: closed_case(binary, root))])


if __name__ == "__main__":
    sys.exit(main())
