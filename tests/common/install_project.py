"""Projects for tests that drive `kestrin install` from outside: a project folder with
its manifest and an old module, the installs started on it, and what they leave in
kestrin_modules."""
import json
import os
import subprocess
import time

FRESH_PREFIX = ".kestrin-install-"
OLD_MODULE = {"old.ks": "print(\"old\")\n"}
SUMMARY_ONE_OK = "  ✓ {}\nKurulum tamamlandı: 1 başarılı, 0 başarısız.\n"


def write_files(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def snapshot(folder):
    """Every file below `folder` with its text."""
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


class Project:
    """A project folder with the given dependencies and the old module "m"."""

    def __init__(self, root, name, dependencies):
        self.path = os.path.join(root, name)
        os.makedirs(self.path)
        self.set_dependencies(dependencies)
        write_files(self.module("m"), OLD_MODULE)

    def set_dependencies(self, dependencies):
        with open(os.path.join(self.path, "kestrin.json"), "w") as f:
            json.dump({"dependencies": dependencies}, f)

    def module(self, name):
        return os.path.join(self.path, "kestrin_modules", name)


def start_install(binary, project, env=None, stdin=subprocess.DEVNULL):
    return subprocess.Popen([binary, "install"], cwd=project.path, env=env, stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(install, after, timeout=60):
    """The exit code and the output, as text (empty where it was not captured), of an
    install that must end within `timeout` seconds; one that does not is killed and
    fails the case. Its output is not waited for then: a child it left, such as git,
    may hold it open."""
    try:
        out, err = install.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        install.kill()
        raise AssertionError("still running %d s after %s" % (timeout, after))
    return install.returncode, (out or b"").decode(), (err or b"").decode()


def wait_for(what, check, timeout=20):
    """The first true result of `check`, polled until `timeout` seconds have gone."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.002)
    raise AssertionError("no " + what + " within %d s" % timeout)


def process_state(pid):
    """The state letter of process `pid`: "T" when it is held still, for example."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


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


def run_cases(cases):
    """Runs each (name, function) pair, printing "ok" or "FAIL" with the reason; the
    exit code for the driver."""
    failed = 0
    for name, case in cases:
        try:
            case()
            print("ok   " + name)
        except AssertionError as e:
            print("FAIL %s: %s" % (name, e))
            failed += 1
    return 1 if failed else 0
