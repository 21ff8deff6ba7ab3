#!/usr/bin/env python3
"""Runs every code sample of the documents in docs/ and compares what it prints.

usage: doc_samples.py KESTRIN [DOCUMENT.md ...]   (default: every docs/*.md)

A sample is a fenced block; its info string says what it is:

  ```kestrin            a program. The next fenced block must be ```output: the
                        program runs as main.ks in a fresh folder, and standard output
                        and standard error together must be exactly that block.
  ```kestrin serve      a server: it runs as main.ks in its own fresh folder (with the
                        pending files, which the console block gets as well), in the
                        background, while the next ```console block runs; $PORT holds
                        the port named in its "http://localhost:PORT" start line (so it
                        may listen on port 0). Then it is stopped; only the console
                        block is compared.
  ```kestrin terminal keys=K,K...
                        a full-screen program: it runs as main.ks on a pseudo-terminal,
                        which types the keys one by one once it has entered the
                        full-screen mode (game_init): a letter, or left, right, up,
                        down, esc, enter, space, ctrl-c). It must end with exit code 0,
                        and what it prints after leaving the full-screen mode
                        (game_end) must be exactly the ```output block after it.
  ```kestrin window     a pixel-window loop: it runs as main.ks with SDL's offscreen
                        video driver (no display needed) for WINDOW_SECONDS; it must
                        still be running then and have printed nothing. Then it is
                        stopped. tests/window checks what a window shows.
  ```kestrin no-run     not run: it needs a server, a terminal or a window. It must
                        still parse: it runs behind a top-level `return;`, which ends
                        the program before its first statement, and prints nothing.
  ```LANG file=PATH     (any LANG) a file that the next program, console or session
                        finds in its folder; it is not run itself.
  ```console            commands: each "$ " line runs in /bin/sh with `kestrin` on
                        PATH, in a fresh folder named myapp holding the pending files;
                        the other lines are what the commands print (standard output
                        and standard error together). The temporary folder above
                        myapp reads as /home/you.
  ```session            the interactive shell: the text after each "kestrin> " prompt
                        is typed; everything else is what the shell prints.

Any other fenced block (sh, json, text ...) is prose and is left alone.
"""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pty_child import PtyChild  # noqa: E402

FENCE = re.compile(r"^```(\S*)(.*)$")
PROMPT = "kestrin> "
DISPLAY_HOME = "/home/you"
TIMEOUT = 20
KEYS = {"left": b"\x1b[D", "right": b"\x1b[C", "up": b"\x1b[A", "down": b"\x1b[B", "esc": b"\x1b",
        "enter": b"\r", "space": b" ", "ctrl-c": b"\x03"}
WINDOW_SECONDS = 1.0
KEY_GAP = 0.15  # seconds between keys, so that each one is read on its own
ENTER_FULL_SCREEN, LEAVE_FULL_SCREEN = b"\x1b[?1049h", b"\x1b[?1049l"
ESCAPE = re.compile(rb"\x1b\[[?0-9;]*[A-Za-z]")
START_LINE = re.compile(rb"Kestrin web sunucusu calisiyor -> http://localhost:(\d+)\n")


class Block:
    def __init__(self, doc, line, lang, options, text):
        self.doc, self.line, self.lang, self.text = doc, line, lang, text
        self.options = dict(o.split("=", 1) if "=" in o else (o, True) for o in options.split())

    def where(self):
        return f"{self.doc}:{self.line}"


def read_blocks(path):
    """The fenced blocks of a markdown file, in order."""
    blocks, lines = [], open(path, encoding="utf-8").read().split("\n")
    name, i = os.path.basename(path), 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, body, i = i + 1, [], i + 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{name}:{start}: fenced block never closed")
        blocks.append(Block(name, start, m.group(1), m.group(2), "\n".join(body) + "\n"))
        i += 1
    return blocks


def write_files(folder, files):
    for block in files:
        path = os.path.join(folder, block.options["file"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(block.text)


class Server:
    """A server sample running in the background in a folder of its own."""

    def __init__(self, binary, sample, files):
        self.folder = tempfile.TemporaryDirectory(prefix="kestrin-doc-serve-")
        write_files(self.folder.name, files)
        with open(os.path.join(self.folder.name, "main.ks"), "w", encoding="utf-8") as f:
            f.write(sample.text)
        self.process = subprocess.Popen([binary, "main.ks"], cwd=self.folder.name, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.port, self.problem = None, None
        ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT)
        line = self.process.stdout.readline() if ready else b""
        m = START_LINE.fullmatch(line)
        if m:
            self.port = m.group(1).decode()
        else:
            self.problem = f"no start line within {TIMEOUT} s, got {line!r}"

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=TIMEOUT)
        self.process.stdout.close()
        self.folder.cleanup()


def run(argv, cwd, env, stdin=""):
    done = subprocess.run(argv, cwd=cwd, env=env, input=stdin.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=TIMEOUT)
    return done.stdout.decode("utf-8", "replace")


class Runner:
    def __init__(self, binary):
        self.binary = binary
        self.bin_dir = tempfile.mkdtemp(prefix="kestrin-doc-bin-")
        os.symlink(binary, os.path.join(self.bin_dir, "kestrin"))
        self.env = dict(os.environ, PATH=self.bin_dir + os.pathsep + os.environ.get("PATH", ""))

    def program(self, sample, files, prefix=""):
        with tempfile.TemporaryDirectory(prefix="kestrin-doc-") as folder:
            write_files(folder, files)
            with open(os.path.join(folder, "main.ks"), "w", encoding="utf-8") as f:
                f.write(prefix + sample.text)
            return run([self.binary, "main.ks"], folder, self.env)

    def console(self, sample, files, extra_env=None):
        """The block itself is the expectation: each command followed by its output."""
        got, env = [], dict(self.env, **(extra_env or {}))
        with tempfile.TemporaryDirectory(prefix="kestrin-doc-") as root:
            folder = os.path.join(root, "myapp")
            os.mkdir(folder)
            write_files(folder, files)
            for line in sample.text.splitlines():
                if line.startswith("$ "):
                    out = run(["/bin/sh", "-c", line[2:]], folder, env)
                    got.append(line + "\n" + out.replace(os.path.realpath(root), DISPLAY_HOME))
        return sample.text, "".join(got)

    def window(self, sample, files):
        """A problem of a window loop, or None when it runs without a word."""
        with tempfile.TemporaryDirectory(prefix="kestrin-doc-") as folder:
            write_files(folder, files)
            with open(os.path.join(folder, "main.ks"), "w", encoding="utf-8") as f:
                f.write(sample.text)
            env = dict(self.env, SDL_VIDEODRIVER="offscreen")
            process = subprocess.Popen([self.binary, "main.ks"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                process.wait(timeout=WINDOW_SECONDS)
                ended = True
            except subprocess.TimeoutExpired:
                ended = False
                process.kill()
                process.wait()
            printed = process.stdout.read()
            process.stdout.close()
        if ended:
            return f"ended within {WINDOW_SECONDS} s with exit code {process.returncode}: {printed!r}"
        if printed:
            return f"printed {printed!r}"
        return None

    def terminal(self, sample, files):
        """What the program printed after leaving the full-screen mode, or a problem."""
        keys = [KEYS.get(k, k.encode()) for k in sample.options["keys"].split(",")]
        with tempfile.TemporaryDirectory(prefix="kestrin-doc-") as folder:
            write_files(folder, files)
            with open(os.path.join(folder, "main.ks"), "w", encoding="utf-8") as f:
                f.write(sample.text)
            child = PtyChild([self.binary, "main.ks"], cwd=folder)
            # Keys typed before game_init would be dropped when it switches the mode.
            try:
                child.expect(ENTER_FULL_SCREEN, TIMEOUT)
            except AssertionError as e:
                child.close(0)
                return None, str(e)
            for key in keys:
                child.send(key)
                child.read_for(KEY_GAP)
            code = child.close(TIMEOUT)
            seen = child.seen
        if code is None:
            return None, f"still running {TIMEOUT} s after the keys"
        if code != 0:
            return None, f"exit code {code}, printed {seen!r}"
        after = seen.rpartition(LEAVE_FULL_SCREEN)[2]
        return ESCAPE.sub(b"", after).replace(b"\r\n", b"\n").decode("utf-8", "replace"), None

    def session(self, sample, files):
        typed, expected = [], []
        for line in sample.text.splitlines(keepends=True):
            if line.startswith(PROMPT):
                typed.append(line[len(PROMPT):])
                expected.append(PROMPT)  # a pipe does not echo what is typed
            else:
                expected.append(line)
        with tempfile.TemporaryDirectory(prefix="kestrin-doc-") as folder:
            write_files(folder, files)
            got = run([self.binary], folder, self.env, "".join(typed))
        return "".join(expected), got


def check(runner, path):
    """Runs the samples of one document; returns the number of failures."""
    blocks, failures, files, i = read_blocks(path), 0, [], 0
    server = None  # a server sample waiting for its console block

    def fail(block, message):
        nonlocal failures
        failures += 1
        print(f"FAIL {block.where()}: {message}")

    def compare(block, want, got):
        if want == got:
            print(f"ok   {block.where()} {block.lang}")
        else:
            fail(block, f"{block.lang} printed something else\n--- expected\n{want}--- got\n{got}---")

    while i < len(blocks):
        b = blocks[i]
        i += 1
        if "file" in b.options:
            files.append(b)
            continue
        if server and b.lang != "console":
            fail(b, "a server sample needs a console block after it")
            server.stop()
            server = None
        if b.lang == "kestrin" and "serve" in b.options:
            server = Server(runner.binary, b, files)
            if server.problem:
                fail(b, server.problem)
                server.stop()
                server = None
            continue
        if b.lang == "kestrin" and "no-run" in b.options:
            got = runner.program(b, files, prefix="return;\n")
            if got:
                fail(b, f"a no-run sample does not parse:\n{got}")
            else:
                print(f"ok   {b.where()} kestrin (parsed, not run)")
        elif b.lang == "kestrin" and "window" in b.options:
            problem = runner.window(b, files)
            if problem:
                fail(b, problem)
            else:
                print(f"ok   {b.where()} kestrin (window ran for {WINDOW_SECONDS} s)")
        elif b.lang == "kestrin" and "terminal" in b.options:
            if i == len(blocks) or blocks[i].lang != "output":
                fail(b, "a terminal sample needs an output block after it")
                continue
            got, problem = runner.terminal(b, files)
            if problem:
                fail(b, problem)
            else:
                compare(b, blocks[i].text, got)
            i += 1
        elif b.lang == "kestrin":
            if i == len(blocks) or blocks[i].lang != "output":
                fail(b, "a kestrin sample needs an output block after it (or no-run)")
                continue
            compare(b, blocks[i].text, runner.program(b, files))
            i += 1
        elif b.lang == "console" and server:
            try:
                compare(b, *runner.console(b, files, {"PORT": server.port}))
            finally:
                server.stop()
                server = None
        elif b.lang == "console":
            compare(b, *runner.console(b, files))
        elif b.lang == "session":
            compare(b, *runner.session(b, files))
        elif b.lang == "output":
            fail(b, "an output block without a kestrin sample before it")
            continue
        else:
            continue
        files = []
    if server:
        fail(blocks[-1], "a server sample needs a console block after it")
        server.stop()
    for b in files:
        fail(b, "a file that no sample uses")
    return failures


def main():
    binary = os.path.abspath(sys.argv[1])
    docs = sys.argv[2:]
    if not docs:
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
        docs = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".md"))
    runner = Runner(binary)
    try:
        failures = sum(check(runner, d) for d in docs)
    finally:
        shutil.rmtree(runner.bin_dir)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
