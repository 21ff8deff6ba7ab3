#!/usr/bin/env python3
"""`kestrin install` stopped from outside while it copies or clones into its fresh
folder kestrin_modules/.kestrin-install-XXXXXX. SIGINT, SIGTERM and SIGHUP sent to the
install alone remove that folder, stop a running git and end the install by the same
signal, without a line of its own; the old module stays as it was, even when git
ignores the signal and finishes its clone. A stop in the middle of a large file acts
there, and the part copied keeps the source's holes. What an install killed by
SIGKILL left is never imported and goes with the next install, while the folder of an
install that still runs is left alone; a git it ran ends with it.

usage: install_interrupt.py KESTRIN
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from install_project import (OLD_MODULE, SUMMARY_ONE_OK, Project, fresh_folders, process_state,  # noqa: E402
                             processes_naming, run_cases, snapshot, start_install, wait_for, write_files)


def make_big_source(folder):
    """20,000 small files in 40 folders: copying them takes a good part of a second."""
    for d in range(40):
        sub = os.path.join(folder, "d%02d" % d)
        os.makedirs(sub)
        for n in range(500):
            with open(os.path.join(sub, "f%03d.ks" % n), "w") as f:
                f.write("x" * 256)


def wait_mid_copy(install, project):
    """The fresh folder once the copy has put something into it."""
    fresh = wait_for("fresh folder with content",
                     lambda: [f for f in fresh_folders(project.path) if os.listdir(f)])[0]
    assert install.poll() is None, "the install ended before the signal: %r" % install.returncode
    return fresh


def assert_stopped_cleanly(install, project, sig, fresh):
    try:
        install.wait(timeout=30)
    except subprocess.TimeoutExpired:
        install.kill()
        raise AssertionError("still running 30 s after %s" % sig.name)
    assert install.returncode == -sig, "exit %r" % install.returncode
    left = fresh_folders(project.path)
    assert not left, "left behind: %s" % left
    assert snapshot(project.module("m")) == OLD_MODULE, "old module changed"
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


def start_silent_clone(binary, root, name):
    """An install of one git dependency whose clone goes over an ssh command that never
    answers, so that the clone waits until git is stopped; once the clone has started,
    the install and the fresh folder git clones into."""
    helper = os.path.join(root, "silent-ssh")
    if not os.path.exists(helper):
        with open(helper, "w") as f:
            f.write("#!/bin/sh\ntouch \"$CLONE_STARTED\"\nexec cat\n")
        os.chmod(helper, 0o755)
    project = Project(root, name, {"m": {"git": "ssh://localhost/repo.git"}})
    started = os.path.join(project.path, "clone-started")
    env = dict(os.environ, GIT_SSH_COMMAND=helper, CLONE_STARTED=started, GIT_CONFIG_NOSYSTEM="1",
               GIT_CONFIG_GLOBAL="/dev/null")
    install = start_install(binary, project, env)
    wait_for("clone", lambda: os.path.exists(started))
    [fresh] = fresh_folders(project.path)
    return project, install, fresh


def git_cases(binary, root):
    """Real git against a server that never answers; the signal goes to the install
    alone, as `kill PID` sends it."""
    for sig in (signal.SIGINT, signal.SIGTERM):
        project, install, fresh = start_silent_clone(binary, root, "git-" + sig.name)

        # A second install in the same project meanwhile, one without dependencies that
        # does not wait for the first, leaves the running one's folder.
        project.set_dependencies({})
        second = subprocess.run([binary, "install"], cwd=project.path, capture_output=True, timeout=30)
        assert (second.returncode, second.stdout) == (0, "Bağımlılık yok.\n".encode()), second
        assert os.path.isdir(fresh), "a second install removed the folder of a running one"

        install.send_signal(sig)
        assert_stopped_cleanly(install, project, sig, fresh)


SPARSE_SIZE = 2 << 30
SPARSE_STRIDE = 8 << 20  # a mebibyte of data at the start of every stride, holes between


def make_sparse_source(folder):
    """A 2 GiB file holding 256 MiB of data: copying it takes a good part of a second."""
    os.makedirs(folder)
    path = os.path.join(folder, "big.bin")
    data = os.urandom(1 << 20)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        os.ftruncate(fd, SPARSE_SIZE)
        for offset in range(0, SPARSE_SIZE, SPARSE_STRIDE):
            os.pwrite(fd, data, offset)
    finally:
        os.close(fd)
    return os.stat(path).st_blocks * 512 < SPARSE_SIZE // 4


def data_within(size):
    """How many bytes of the sparse source's first `size` bytes are data."""
    return sum(min(1 << 20, size - offset) for offset in range(0, size, SPARSE_STRIDE))


def open_once_past(path, size):
    """A descriptor of the file at `path` once it is longer than `size`, else None."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except FileNotFoundError:
        return None
    if os.fstat(fd).st_size > size:
        return fd
    os.close(fd)
    return None


def stop_mid_file(binary, project, sig):
    """Holds the install still (SIGSTOP) while its copy of big.bin is under way, past
    the first hole, sends `sig`, lets it go on, and gives the size and blocks the
    partial copy ended with, or None when the copy was too near its end when it was
    held."""
    install = start_install(binary, project)
    fresh = wait_for("fresh folder", lambda: fresh_folders(project.path))[0]
    # Held open, the partial copy can still be looked at after the install removed it.
    held = wait_for("partial copy", lambda: open_once_past(os.path.join(fresh, "big.bin"), SPARSE_STRIDE))
    try:
        install.send_signal(signal.SIGSTOP)
        wait_for("held install", lambda: process_state(install.pid) == "T")
        at_stop = os.fstat(held).st_size
        install.send_signal(sig)
        install.send_signal(signal.SIGCONT)
        assert_stopped_cleanly(install, project, sig, fresh)
        if at_stop > SPARSE_SIZE - 4 * SPARSE_STRIDE:
            return None
        end = os.fstat(held)
        return end.st_size, end.st_blocks * 512
    finally:
        os.close(held)


def large_file_case(binary, root):
    source = os.path.join(root, "sparse")
    if not make_sparse_source(source):
        print("skip large file: the file system here keeps no holes")
        return
    for attempt in range(5):
        project = Project(root, "large-file-%d" % attempt, {"m": {"path": source}})
        ended = stop_mid_file(binary, project, signal.SIGINT)
        if ended is None:
            continue
        size, on_disk = ended
        assert size < SPARSE_SIZE, "the copy went on to the end of the file after the stop"
        data = data_within(size)
        assert on_disk < data + SPARSE_STRIDE // 2, \
            "the partial copy wrote holes out: %d bytes on disk for %d of data in %d" % (on_disk, data, size)
        return
    raise AssertionError("the copy was near its end each time the install was held")


def late_fetch_case(binary, root):
    """A git that ignores the stop and ends its clone with success after it: the
    install keeps the old module all the same and ends by the signal."""
    bin_folder = os.path.join(root, "stubborn-bin")
    os.makedirs(bin_folder)
    with open(os.path.join(bin_folder, "git"), "w") as f:
        f.write("#!/bin/sh\n"
                "trap 'touch \"$STOP_SEEN\"' INT TERM HUP\n"
                "touch \"$CLONE_STARTED\"\n"
                "while [ ! -e \"$STOP_SEEN\" ]; do sleep 0.01; done\n"
                "echo 'print(\"new\")' > \"$5/new.ks\" && touch \"$CLONE_DONE\"\n")
    os.chmod(os.path.join(bin_folder, "git"), 0o755)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        project = Project(root, "late-" + sig.name, {"m": {"git": "https://example.invalid/m.git"}})
        marks = {name: os.path.join(project.path, name.lower()) for name in ("STOP_SEEN", "CLONE_STARTED", "CLONE_DONE")}
        env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""), **marks)
        install = start_install(binary, project, env)
        wait_for("clone", lambda: os.path.exists(marks["CLONE_STARTED"]))
        [fresh] = fresh_folders(project.path)
        install.send_signal(sig)
        assert_stopped_cleanly(install, project, sig, fresh)
        assert os.path.exists(marks["CLONE_DONE"]), "the stand-in for git did not finish its clone"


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
    assert again.returncode == 0 and again.stdout == SUMMARY_ONE_OK.format("m"), again
    assert fresh_folders(project.path) == [fresh + "7"], "after the next install: %s" % fresh_folders(project.path)


def killed_git_case(binary, root):
    """git ends with an install killed by SIGKILL, which cannot pass the signal on."""
    project, install, fresh = start_silent_clone(binary, root, "git-killed")
    assert processes_naming(fresh), "no git clones into the fresh folder: the case shows nothing"
    install.kill()
    install.wait(timeout=10)
    # Not the output: a git left running would hold it open.
    install.stdout.close()
    install.stderr.close()
    wait_for("end of git after its install was killed", lambda: not processes_naming(fresh), timeout=10)


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kestrin-install-interrupt-") as root:
        source = os.path.join(root, "big")
        make_big_source(source)
        cases = [("copy", lambda: copy_cases(binary, root, source)), ("git", lambda: git_cases(binary, root)),
                 ("large file", lambda: large_file_case(binary, root)),
                 ("late fetch", lambda: late_fetch_case(binary, root)),
                 ("killed", lambda: killed_case(binary, root, source)),
                 ("git killed with the install", lambda: killed_git_case(binary, root))]
        try:
            return run_cases(cases)
        finally:
            # A git that outlived its install would wait for the silent helper forever.
            for pid in processes_naming(root):
                os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    sys.exit(main())
