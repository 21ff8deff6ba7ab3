#!/usr/bin/env python3
"""`kestrin install` runs git with only the transports a dependency's address needs:
an address for git's fd transport ("fd::0", with which git waits for ever) or its ext
transport ("ext::...", which runs a command) fails at once and keeps the old module,
while a clone from a plain local path still works.

usage: install_git_transports.py KESTRIN
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from install_project import (OLD_MODULE, SUMMARY_ONE_OK, Project, finish, fresh_folders,  # noqa: E402
                             processes_naming, run_cases, snapshot, start_install, write_files)

# git without the machine's and the user's settings.
GIT_ENV = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")


def make_repo(folder):
    write_files(folder, {"mod.ks": "print(\"new\")\n"})
    for args in (["-c", "init.defaultBranch=main", "init", "-q", folder], ["-C", folder, "add", "mod.ks"],
                 ["-C", folder, "-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "-q",
                  "-m", "one"]):
        subprocess.run(["git"] + args, env=GIT_ENV, check=True, timeout=60)


def refused_case(binary, root):
    """Addresses of transports that do what the address says: "fd::0" makes git talk
    to a descriptor of its own and wait for ever, "ext::" runs a command."""
    pwned = os.path.join(root, "PWNED")
    for transport, address in (("fd", "fd::0"), ("ext", "ext::sh -c touch% " + pwned)):
        project = Project(root, transport, {"m": {"git": address}})
        code, out, err = finish(start_install(binary, project, GIT_ENV), "its start")
        assert not os.path.exists(pwned), "the ext:: address ran its command"
        assert code == 1 and "\n  ✗ m: git clone başarısız\n" in err, (transport, code, out, err)
        assert "transport '%s' not allowed" % transport in err, err
        assert snapshot(project.module("m")) == OLD_MODULE, "old module changed"
        assert not fresh_folders(project.path), fresh_folders(project.path)


def local_path_case(binary, root):
    repo = os.path.join(root, "repo")
    make_repo(repo)
    project = Project(root, "local", {"m": {"git": repo}})
    code, out, err = finish(start_install(binary, project, GIT_ENV), "its start")
    assert (code, out) == (0, SUMMARY_ONE_OK.format("m")), (code, out, err)
    with open(os.path.join(project.module("m"), "mod.ks")) as f:
        assert f.read() == "print(\"new\")\n"


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kestrin-install-git-") as root:
        try:
            return run_cases([("fd and ext transports", lambda: refused_case(binary, root)),
                              ("local path", lambda: local_path_case(binary, root))])
        finally:
            # A git left waiting by a killed install.
            for pid in processes_naming(root):
                os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    sys.exit(main())
