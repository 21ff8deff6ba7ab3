#!/usr/bin/env python3
"""What a path dependency's copy must not do, whatever the source holds and whoever
else is on the machine: a FIFO in the source fails the module within seconds instead
of waiting for a writer; and under umask 000 another user who watches for root's
fresh folder and plants links in it cannot get in, nor make root's install write
through a link to a file or folder outside the project.

usage: install_copy_safety.py KESTRIN
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from install_project import (OLD_MODULE, SUMMARY_ONE_OK, Project, finish, fresh_folders,  # noqa: E402
                             run_cases, snapshot, start_install, write_files)

NOBODY = 65534
# One that nobody may run, unlike an interpreter under root's home.
PYTHON = "/usr/bin/python3"
PLANTED = 20  # names of each kind the other user tries

# Run as the other user: on sight of a fresh folder, plants a link for each name the
# copy will make in it, and reports what came of it when the stop file appears.
PLANTER = r"""
import json, os, sys, time
modules, victim_file, victim_folder, stop, count = sys.argv[1:6]
names = [("zz%02d.txt" % i, victim_file) for i in range(int(count))]
names += [("sub%02d" % i, victim_folder) for i in range(int(count))]
seen, planted, refused = set(), 0, {}
deadline = time.monotonic() + 120
while not os.path.exists(stop) and time.monotonic() < deadline:
    try:
        fresh = [n for n in os.listdir(modules) if n.startswith(".kestrin-install-") and n not in seen]
    except OSError:
        fresh = []
    for name in fresh:
        seen.add(name)
        for link, target in names:
            try:
                os.symlink(target, os.path.join(modules, name, link))
                planted += 1
            except OSError as e:
                refused[e.strerror] = refused.get(e.strerror, 0) + 1
print(json.dumps({"seen": len(seen), "planted": planted, "refused": refused}))
"""


def fifo_case(binary, root):
    source = os.path.join(root, "with-fifo")
    write_files(source, {"a.ks": "print(1)\n"})
    fifo = os.path.join(source, "pipe.ks")
    os.mkfifo(fifo)
    project = Project(root, "fifo", {"m": {"path": source}})
    code, out, err = finish(start_install(binary, project), "its start with a FIFO in the source", timeout=20)
    assert (code, err) == (1, "  ✗ m: kopyalanamadı %s: Invalid argument\nKurulum hatası: 1 bağımlılık kurulamadı\n"
                           % fifo), (code, out, err)
    assert snapshot(project.module("m")) == OLD_MODULE, "old module changed"
    assert not fresh_folders(project.path), fresh_folders(project.path)


def make_target_source(folder):
    """The files and folders the planter names, beside 20,000 files that keep the copy
    busy for a good part of a second."""
    files = {"zz%02d.txt" % i: "module %d\n" % i for i in range(PLANTED)}
    files.update({"sub%02d/inner.ks" % i: "inner\n" for i in range(PLANTED)})
    files.update({"d%02d/f%03d.ks" % (d, n): "x" * 64 for d in range(40) for n in range(500)})
    write_files(folder, files)


def planted_links_case(binary, root):
    if os.geteuid() != 0:
        print("skip planted links: the case needs root, to be root's install and to become nobody")
        return
    os.chmod(root, 0o755)  # nobody may look into the project, as under umask 000
    victim_file = os.path.join(root, "root-only.txt")
    write_files(root, {"root-only.txt": "root's own\n"})
    victim_folder = os.path.join(root, "root-folder")
    os.mkdir(victim_folder, 0o755)
    source = os.path.join(root, "targets")
    make_target_source(source)
    for attempt in range(3):
        project = Project(root, "planted-%d" % attempt, {"m": {"path": source}})
        for folder in (project.path, os.path.dirname(project.module("m")), project.module("m")):
            os.chmod(folder, 0o777)
        stop = os.path.join(root, "stop-%d" % attempt)
        planter = subprocess.Popen([PYTHON, "-c", PLANTER, os.path.dirname(project.module("m")), victim_file,
                                    victim_folder, stop, str(PLANTED)], user=NOBODY, group=NOBODY, extra_groups=[],
                                   stdout=subprocess.PIPE, text=True)
        try:
            install = subprocess.Popen([binary, "install"], cwd=project.path, umask=0, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            ended = finish(install, "its start")
        finally:
            write_files(root, {os.path.basename(stop): ""})
            report = json.loads(planter.communicate(timeout=30)[0])
        with open(victim_file) as f:
            assert f.read() == "root's own\n", "root's install wrote into the file a planted link named"
        assert os.listdir(victim_folder) == [], "root's install wrote into the folder a planted link named"
        assert ended == (0, SUMMARY_ONE_OK.format("m"), ""), ended
        module = project.module("m")
        assert not any(os.path.islink(os.path.join(module, n)) for n in os.listdir(module)), "a link in the module"
        assert snapshot(module) == snapshot(source), "module differs from its source"
        assert report["planted"] == 0, "nobody put %d links into root's fresh folder" % report["planted"]
        if report["seen"]:
            print("     nobody saw the fresh folder; its links were refused: %s" % report["refused"])
            return
    raise AssertionError("nobody never saw a fresh folder in 3 installs: the case shows nothing")


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="kestrin-install-copy-safety-") as root:
        return run_cases([("FIFO", lambda: fifo_case(binary, root)),
                          ("planted links", lambda: planted_links_case(binary, root))])


if __name__ == "__main__":
    sys.exit(main())
