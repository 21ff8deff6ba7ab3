#!/usr/bin/env python3
"""`kestrin install` replacing a module of 20,001 files by another version of it:
at every moment kestrin_modules/m is the whole old module or the whole new one. An
install killed by SIGKILL at any moment of a replacement leaves one of the two,
which `import` loads; scripts importing the module while installs replace it never
miss it; and an old copy that cannot be removed leaves the new module in place, the
old copy a leftover for a later install.

usage: install_replacement.py KESTRIN
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from install_project import (SUMMARY_ONE_OK, Project, finish, fresh_folders, run_cases, start_install,  # noqa: E402
                             write_files)

VERSIONS = ("a", "b")
KILL_MOMENTS = 12     # spread over a whole replacement and a little past it
FIRST_CHANGE_KILLS = 3
READER_INSTALLS = 8


def make_version(folder, version):
    """20,000 files in 40 folders and a main.ks that prints the version. Version b has
    one folder fewer and one file more than a, and files of another size, so a mix of
    the two shows in the names and sizes alone."""
    size = {"a": 64, "b": 65}[version]
    folders = range(40) if version == "a" else [d for d in range(41) if d != 39]
    for d in folders:
        os.makedirs(os.path.join(folder, "d%02d" % d))
        for n in range(500 + (d == 40)):
            with open(os.path.join(folder, "d%02d" % d, "f%03d.ks" % n), "w") as f:
                f.write(version * size)
    write_files(folder, {"main.ks": "print(\"%s\")\n" % version})


def shape(folder):
    """Every entry below `folder` with its size (-1 for a folder)."""
    found = {}
    for entry in os.scandir(folder):
        if entry.is_dir(follow_symlinks=False):
            found[entry.name] = -1
            found.update({entry.name + "/" + k: v for k, v in shape(entry.path).items()})
        else:
            found[entry.name] = entry.stat(follow_symlinks=False).st_size
    return found


class Versions:
    """The two versions of the module, each a path dependency of the project."""

    def __init__(self, root):
        self.sources = {v: os.path.join(root, "version-" + v) for v in VERSIONS}
        for version, source in self.sources.items():
            make_version(source, version)
        self.shapes = {v: shape(s) for v, s in self.sources.items()}

    def which(self, module):
        """The version the module folder holds in full, or None."""
        found = shape(module) if os.path.isdir(module) else {}
        return next((v for v, files in self.shapes.items() if files == found), None)

    def point_to(self, project, version):
        project.set_dependencies({"m": {"path": self.sources[version]}})


def make_project(root, name, versions, version):
    """A project with version `version` of the module installed and a main.ks that
    imports it."""
    project = Project(root, name, {})
    write_files(project.path, {"main.ks": "import \"m\"\n"})
    versions.point_to(project, version)
    ended = finish(start_install(BINARY, project), "its start")
    assert ended == (0, SUMMARY_ONE_OK.format("m"), ""), ended
    return project


def run_main(project):
    return subprocess.run([BINARY, "main.ks"], cwd=project.path, capture_output=True, text=True, timeout=30)


def assert_whole_and_imported(project, versions, after):
    module = project.module("m")
    version = versions.which(module)
    found = sorted(os.listdir(module)) if os.path.isdir(module) else "no module"
    assert version, "after %s the module is neither version: %s" % (after, found if len(found) < 50 else
                                                                    "%d entries" % len(found))
    ran = run_main(project)
    assert (ran.returncode, ran.stdout) == (0, version + "\n"), "after %s main.ks: %r" % (after, ran)
    return version


def module_changed(module, before):
    try:
        st = os.stat(module)
    except FileNotFoundError:
        return True
    return (st.st_ino, st.st_mtime_ns) != before


def kill_install(project, versions, current, moment):
    """Starts the install of the other version, kills it at `moment` (seconds after its
    start, or "first change": as soon as the module folder changes) and gives the
    version found after it, and whether a leftover folder stayed."""
    versions.point_to(project, "b" if current == "a" else "a")
    module = project.module("m")
    st = os.stat(module)
    before = (st.st_ino, st.st_mtime_ns)
    install = start_install(BINARY, project)
    if moment == "first change":
        deadline = time.monotonic() + 60
        while not module_changed(module, before) and install.poll() is None:
            assert time.monotonic() < deadline, "the module did not change within 60 s"
    else:
        time.sleep(moment)
    install.send_signal(signal.SIGKILL)
    install.communicate(timeout=30)
    what = "SIGKILL at %s" % (moment if moment == "first change" else "%.0f ms" % (moment * 1000))
    return assert_whole_and_imported(project, versions, what), bool(fresh_folders(project.path))


def killed_case(root, versions):
    project = make_project(root, "killed", versions, "a")
    # How long one whole replacement takes here and now, leftovers of none to sweep.
    versions.point_to(project, "b")
    started = time.monotonic()
    finish(start_install(BINARY, project), "its start")
    whole = time.monotonic() - started
    current = "b"
    moments = [whole * 1.2 * (i + 1) / KILL_MOMENTS for i in range(KILL_MOMENTS)] + ["first change"] * FIRST_CHANGE_KILLS
    seen = {}
    for moment in moments:
        after, leftover = kill_install(project, versions, current, moment)
        state = ("old" if after == current else "new") + (" with a leftover" if leftover else "")
        seen[state] = seen.get(state, 0) + 1
        current = after
    print("     %d kills over a replacement of %.0f ms: %s" % (len(moments), whole * 1000,
                                                              ", ".join("%s %d" % kv for kv in sorted(seen.items()))))
    # The next install removes what the killed ones left.
    versions.point_to(project, current)
    assert finish(start_install(BINARY, project), "its start")[0] == 0
    assert not fresh_folders(project.path), "left behind: %s" % fresh_folders(project.path)
    assert versions.which(project.module("m")) == current


def readers_case(root, versions):
    project = make_project(root, "readers", versions, "a")
    done = threading.Event()
    runs, failures = [], []

    def read_until_done():
        while not done.is_set():
            ran = run_main(project)
            runs.append(ran.stdout)
            if ran.returncode != 0 or ran.stdout not in ("a\n", "b\n"):
                failures.append(ran)

    reader = threading.Thread(target=read_until_done)
    reader.start()
    try:
        for i in range(READER_INSTALLS):
            versions.point_to(project, VERSIONS[(i + 1) % 2])
            ended = finish(start_install(BINARY, project), "its start")
            assert ended == (0, SUMMARY_ONE_OK.format("m"), ""), ended
    finally:
        done.set()
        reader.join(timeout=60)
    assert not reader.is_alive(), "the reader still runs 60 s after the installs"
    print("     %d runs of main.ks during %d installs, %d failed" % (len(runs), READER_INSTALLS, len(failures)))
    assert not failures, "%d of %d runs failed, the first: %r" % (len(failures), len(runs), failures[0])
    assert "a\n" in runs and "b\n" in runs, "the readers saw one version only: the case shows nothing"


def undeletable_case(root, versions):
    if os.geteuid() != 0:
        print("skip undeletable old copy: only root can make a file undeletable")
        return
    project = make_project(root, "undeletable", versions, "a")
    pinned = os.path.join(project.module("m"), "d07", "f100.ks")
    made = subprocess.run(["chattr", "+i", pinned], capture_output=True, text=True)
    if made.returncode != 0:
        print("skip undeletable old copy: chattr +i failed here: " + made.stderr.strip())
        return
    try:
        versions.point_to(project, "b")
        code, out, err = finish(start_install(BINARY, project), "its start")
        leftovers = fresh_folders(project.path)
        assert len(leftovers) == 1, "leftovers: %s" % leftovers
        expected = "  ! m: eski sürüm silinemedi (yeni sürüm yerinde; kalıntı: %s): Operation not permitted\n" % leftovers[0]
        assert (code, out, err) == (0, SUMMARY_ONE_OK.format("m"), expected), (code, out, err)
        assert_whole_and_imported(project, versions, "the failed removal")
        assert versions.which(project.module("m")) == "b"
        assert os.path.exists(os.path.join(leftovers[0], "d07", "f100.ks")), os.listdir(leftovers[0])
    finally:
        subprocess.run(["chattr", "-R", "-i", project.path], capture_output=True)
    assert finish(start_install(BINARY, project), "its start")[0] == 0
    assert not fresh_folders(project.path), "the next install left %s" % fresh_folders(project.path)


def main():
    global BINARY
    BINARY = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kestrin-install-replacement-") as root:
        versions = Versions(root)
        return run_cases([("killed", lambda: killed_case(root, versions)),
                          ("readers", lambda: readers_case(root, versions)),
                          ("undeletable old copy", lambda: undeletable_case(root, versions))])


if __name__ == "__main__":
    sys.exit(main())
