#!/usr/bin/env python3
"""`kestrin install` stopped from outside while it copies or clones into its fresh
folder kestrin_modules/.kestrin-install-XXXXXX. SIGINT, SIGTERM and SIGHUP sent to the
install alone remove that folder, stop a running git and end the install by the same
signal, without a line of its own; the old module stays as it was. What an install
killed by SIGKILL left is never imported and goes with the next install, while the
folder of an install that still runs is left alone.

usage: install_interrupt.py KESTRIN
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

FRESH_PREFIX = ".kestrin-install-"
OLD_MODULE = {"old.ks": "print(\"old\")\n"}


def write_files(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def snapshot(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path) as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def fresh_folders(project):
    modules = os.path.join(project, "kestrin_modules")
    return sorted(os.path.join(modules, n) for n in os.listdir(modules) if n.startswith(FRESH_PREFIX))


def make_big_source(folder):
    """20,000 small files in 40 folders: copying them takes a good part of a second."""
    for d in range(40):
        sub = os.path.join(folder, "d%02d" % d)
        os.makedirs(sub)
        for n in range(500):
            with open(os.path.join(sub, "f%03d.ks" % n), "w") as f:
                f.write("x" * 256)


class Project:
    def __init__(self, root, name, dependencies):
        self.path = os.path.join(root, name)
        os.makedirs(self.path)
        self.set_dependencies(dependencies)
        write_files(os.path.join(self.path, "kestrin_modules", "m"), OLD_MODULE)

    def set_dependencies(self, dependencies):
        with open(os.path.join(self.path, "kestrin.json"), "w") as f:
            json.dump({"dependencies": dependencies}, f)


def start_install(binary, project, env=None):
    return subprocess.Popen([binary, "install"], cwd=project.path, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_for(what, check, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.002)
    raise AssertionError("no " + what + " within %d s" % timeout)


def wait_mid_copy(install, project):
    """The fresh folder once the copy has put something into it."""
    fresh = wait_for("fresh folder with content",
                     lambda: [f for f in fresh_folders(project.path) if os.listdir(f)])[0]
    assert install.poll() is None, "the install ended before the signal: %r" % install.returncode
    return fresh


def processes_naming(text):
    """Ids of the processes whose arguments hold `text`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def assert_stopped_cleanly(install, project, sig, fresh):
    try:
        install.wait(timeout=30)
    except subprocess.TimeoutExpired:
        install.kill()
        raise AssertionError("still running 30 s after %s" % sig.name)
    assert install.returncode == -sig, "exit %r" % install.returncode
    left = fresh_folders(project.path)
    assert not left, "left behind: %s" % left
    assert snapshot(os.path.join(project.path, "kestrin_modules", "m")) == OLD_MODULE, "old module changed"
    # A git left running would also keep the output open.
    wait_for("end of every process writing into " + fresh, lambda: not processes_naming(fresh), timeout=10)
    out, err = install.communicate(timeout=10)
    assert out == b"", out
    assert "✗".encode() not in err and b"Kurulum" not in err, err


def copy_cases(binary, root, source):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        project = Project(root, "copy-" + sig.name, {"m": {"path": source}})
        install = start_install(binary, project)
        fresh = wait_mid_copy(install, project)
        install.send_signal(sig)
        assert_stopped_cleanly(install, project, sig, fresh)


def git_cases(binary, root):
    """Real git, cloning over an ssh command that never answers, so the clone waits
    until git is stopped; the signal goes to the install alone, as `kill PID` sends it."""
    helper = os.path.join(root, "silent-ssh")
    with open(helper, "w") as f:
        f.write("#!/bin/sh\ntouch \"$CLONE_STARTED\"\nexec cat\n")
    os.chmod(helper, 0o755)
    for sig in (signal.SIGINT, signal.SIGTERM):
        project = Project(root, "git-" + sig.name, {"m": {"git": "ssh://localhost/repo.git"}})
        write_files(os.path.join(project.path, "lib"), {"main.ks": "print(1)\n"})
        started = os.path.join(project.path, "clone-started")
        env = dict(os.environ, GIT_SSH_COMMAND=helper, CLONE_STARTED=started, GIT_CONFIG_NOSYSTEM="1",
                   GIT_CONFIG_GLOBAL="/dev/null")
        install = start_install(binary, project, env)
        wait_for("clone", lambda: os.path.exists(started))
        [fresh] = fresh_folders(project.path)

        # A second install in the same project meanwhile leaves the running one's folder.
        project.set_dependencies({"other": {"path": "lib"}})
        second = subprocess.run([binary, "install"], cwd=project.path, capture_output=True, timeout=30)
        assert second.returncode == 0, second
        assert os.path.isdir(fresh), "a second install removed the folder of a running one"

        install.send_signal(sig)
        assert_stopped_cleanly(install, project, sig, fresh)


def killed_case(binary, root, source):
    project = Project(root, "killed", {"m": {"path": source}})
    install = start_install(binary, project)
    fresh = wait_mid_copy(install, project)
    install.kill()
    install.wait(timeout=10)
    assert fresh_folders(project.path) == [fresh], "SIGKILL left no folder: the case shows nothing"

    # Only a name of that very form is kept from the module search.
    write_files(fresh, {"main.ks": "print(\"leftover\")\n"})
    write_files(fresh + "7", {"main.ks": "print(\"longer name\")\n"})
    name = os.path.basename(fresh)
    imported = subprocess.run([binary, "-c", "import \"%s7\"\nimport \"%s\"" % (name, name)], cwd=project.path,
                              capture_output=True, text=True, timeout=30)
    expected = "import: '%s' bulunamadı (dosya veya kestrin_modules paketi)" % name
    assert (imported.returncode, imported.stdout) == (1, "longer name\n") and expected in imported.stderr, imported

    again = subprocess.run([binary, "install"], cwd=project.path, capture_output=True, text=True, timeout=60)
    assert again.returncode == 0 and again.stdout == "  ✓ m\nKurulum tamamlandı: 1 başarılı, 0 başarısız.\n", again
    assert fresh_folders(project.path) == [fresh + "7"], "after the next install: %s" % fresh_folders(project.path)


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory(prefix="kestrin-install-interrupt-") as root:
        source = os.path.join(root, "big")
        make_big_source(source)
        cases = [("copy", lambda: copy_cases(binary, root, source)), ("git", lambda: git_cases(binary, root)),
                 ("killed", lambda: killed_case(binary, root, source))]
        try:
            for name, case in cases:
                try:
                    case()
                    print("ok   " + name)
                except AssertionError as e:
                    print("FAIL %s: %s" % (name, e))
                    failed += 1
        finally:
            # A git that outlived its install would wait for the silent helper forever.
            for pid in processes_naming(root):
                os.kill(pid, signal.SIGKILL)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
