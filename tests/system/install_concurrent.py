#!/usr/bin/env python3
"""Two `kestrin install` runs at once in one project. Each holds a lock on
kestrin_modules for its whole run, so the second waits for the first and both succeed
with the module complete. An install waiting for the lock ends at once when it is
stopped, having changed nothing, and once it has the lock it removes what an install
killed meanwhile left.

usage: install_concurrent.py KESTRIN
"""
import fcntl
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from install_project import (OLD_MODULE, SUMMARY_ONE_OK, Project, finish, fresh_folders,  # noqa: E402
                             process_state, run_cases, snapshot, start_install, wait_for, write_files)

ROUNDS = 20


def make_source(folder):
    """2,000 small files in 20 folders: removing and copying them takes long enough
    for two installs to meet."""
    write_files(folder, {"d%02d/f%03d.ks" % (d, n): "x" * 256 for d in range(20) for n in range(100)})


def together_case(binary, root, source):
    project = Project(root, "together", {"big": {"path": source}})
    expected = snapshot(source)
    failed_rounds = []
    for round_number in range(ROUNDS):
        installs = [start_install(binary, project) for _ in range(2)]
        problems = []
        for install in installs:
            ended = finish(install, "its start")
            if ended != (0, SUMMARY_ONE_OK.format("big"), ""):
                problems.append("exit %d, %r %r" % ended)
        if snapshot(project.module("big")) != expected:
            problems.append("module incomplete")
        if fresh_folders(project.path):
            problems.append("left %s" % fresh_folders(project.path))
        if problems:
            failed_rounds.append("round %d: %s" % (round_number, "; ".join(problems)))
    assert not failed_rounds, "%d of %d rounds failed, the first: %s" % (len(failed_rounds), ROUNDS, failed_rounds[0])


def waiting_for(pid):
    """Whether process `pid` waits for a lock: /proc/locks lists a blocked request as
    "N: -> FLOCK  ADVISORY  WRITE PID ..."."""
    with open("/proc/locks") as f:
        return any(fields[1:3] == ["->", "FLOCK"] and fields[5] == str(pid) for fields in map(str.split, f))


def waiting_case(binary, root, source):
    """While the lock is held as by a running install, an install waits before it
    touches anything; it then either goes on when the lock is let go, or ends by a
    stop that comes while it waits."""
    for stop in (None, signal.SIGINT, signal.SIGTERM):
        name = stop.name if stop else "released"
        project = Project(root, "waiting-" + name, {"m": {"path": source}})
        held = os.open(os.path.join(project.path, "kestrin_modules"), os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            install = start_install(binary, project)
            wait_for("wait for the lock", lambda: install.poll() is not None or waiting_for(install.pid))
            assert install.poll() is None, "did not wait for the lock: exit %d" % install.returncode
            assert snapshot(project.module("m")) == OLD_MODULE, "changed the module before it had the lock"
            if stop:
                install.send_signal(stop)
                assert finish(install, stop.name) == (-stop, "", ""), "did not end by " + stop.name
                assert snapshot(project.module("m")) == OLD_MODULE, "old module changed"
            else:
                fcntl.flock(held, fcntl.LOCK_UN)
                assert finish(install, "the lock was let go") == (0, SUMMARY_ONE_OK.format("m"), "")
                assert snapshot(project.module("m")) == snapshot(source), "module not installed"
        finally:
            os.close(held)


def held_mid_copy(binary, project):
    """An install held still (SIGSTOP) while its fresh folder is being filled, or None
    when it was past its copy when it was held."""
    install = start_install(binary, project)
    wait_for("fresh folder with content", lambda: [f for f in fresh_folders(project.path) if os.listdir(f)])
    install.send_signal(signal.SIGSTOP)
    wait_for("held install", lambda: install.poll() is not None or process_state(install.pid) in "Tt")
    if install.poll() is None and fresh_folders(project.path):
        return install
    install.kill()
    install.wait(timeout=30)
    return None


def killed_while_waiting_case(binary, root, source):
    """What an install killed by SIGKILL left goes with the install that was waiting for
    its lock meanwhile."""
    for attempt in range(5):
        project = Project(root, "killed-while-waiting-%d" % attempt, {"m": {"path": source}})
        first = held_mid_copy(binary, project)
        if first:
            break
    else:
        raise AssertionError("every install was past its copy when it was held")
    second = start_install(binary, project)
    wait_for("wait for the lock", lambda: second.poll() is not None or waiting_for(second.pid))
    assert second.poll() is None, "did not wait for the lock: exit %d" % second.returncode
    left = fresh_folders(project.path)
    first.kill()
    first.wait(timeout=30)
    assert finish(second, "the first install was killed") == (0, SUMMARY_ONE_OK.format("m"), "")
    assert snapshot(project.module("m")) == snapshot(source), "module not installed"
    assert not fresh_folders(project.path), "the killed install's %s stayed" % left


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kestrin-install-concurrent-") as root:
        source = os.path.join(root, "big")
        make_source(source)
        return run_cases([("together", lambda: together_case(binary, root, source)),
                          ("waiting", lambda: waiting_case(binary, root, source)),
                          ("killed while another waits", lambda: killed_while_waiting_case(binary, root, source))])


if __name__ == "__main__":
    sys.exit(main())
