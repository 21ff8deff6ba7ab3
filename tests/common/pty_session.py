"""Kestrin on a pseudo-terminal of its own, for the terminal tests: a session runs a
script (or a shell that runs it) with the slave side as its controlling terminal,
standard input and output; the test types on the master side and reads what the script
writes. The test keeps its own descriptor of the slave, so it can read the terminal's
settings while the script runs and after it has ended, and see how many typed bytes
wait unread.

Set BINARY to the executable's path before the first session.
"""
import fcntl
import os
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BINARY = None
WAIT_SECONDS = 20  # only a hang gets anywhere near this
SHELL_PROMPT = b"JOBS> "
JOB_SHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job_shell.py")

# The settings as tcgetattr lists them.
IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)

# Waits for the go file with the given round number; `calls` takes its content.
WAIT_FOR_GO = """
func wait_for_go(round) {
    let go = env("PTY_DIR") + "/go" + str(round)
    while !file_exists(go) { sleep(1) }
    return read_file(go)
}
"""


# The flags raw mode changes, by the names stty gives them.
RAW_FLAGS = [(IFLAG, termios.IXON, "ixon"), (IFLAG, termios.ICRNL, "icrnl"),
             (LFLAG, termios.ICANON, "icanon"), (LFLAG, termios.ECHO, "echo"),
             (LFLAG, termios.ISIG, "isig"), (LFLAG, termios.IEXTEN, "iexten")]


def flags_changed(now, original):
    """How `now` differs from `original`: the flags above as stty writes them ("-echo"
    for one turned off), then the name of any other field that differs."""
    changed = [("" if now[field] & bit else "-") + name
               for field, bit, name in RAW_FLAGS if (now[field] ^ original[field]) & bit]
    now, original = list(now), list(original)
    for field, bit, _ in RAW_FLAGS:
        now[field] &= ~bit
        original[field] &= ~bit
    # With ICANON off, tcgetattr gives VMIN and VTIME as numbers, not bytes.
    now[CC] = [c if isinstance(c, int) else ord(c) for c in now[CC]]
    original[CC] = [c if isinstance(c, int) else ord(c) for c in original[CC]]
    names = ["iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed", "cc"]
    return changed + [names[i] for i in range(len(names)) if now[i] != original[i]]


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def unread_bytes(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Session:
    """One kestrin run on its own pseudo-terminal."""

    def __init__(self, script, columns=80, rows=24, stdin=None, stdout=None, stderr=None,
                 terminal=True, inline=False, ignored=(), shell=None, job_shell=False, bound=WAIT_SECONDS):
        """Runs the script from a file, or as the text of -c when `inline` is set, with
        the `ignored` signals ignored from the start, as nohup does. With `shell` (its
        command line) an interactive shell runs on the terminal instead, with the prompt
        SHELL_PROMPT, and the test types the command that runs the script; with
        `job_shell` the job shell of job_shell.py runs the script as its job, and `ask`
        gives it commands. Every wait for the session ends after `bound` seconds with a
        message that says what did not come."""
        self.master, self.slave = os.openpty()
        set_size(self.slave, columns, rows)
        self.original = termios.tcgetattr(self.slave)
        self.folder = tempfile.TemporaryDirectory(prefix="kestrin-pty-")
        path = os.path.join(self.folder.name, "script.ks")
        with open(path, "w", encoding="utf-8") as f:
            f.write(WAIT_FOR_GO + script)
        slave_name = os.ttyname(self.slave)

        def take_terminal():  # runs in the child after setsid: the pty becomes its terminal
            if terminal:
                os.close(os.open(slave_name, os.O_RDWR))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT leaves no core file
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)

        self.output = b""
        self.written = b""  # everything the script wrote, never consumed
        self.round = 0
        self.path = path
        self.bound = bound
        self.job = None
        env = dict(os.environ, PTY_DIR=self.folder.name)
        if shell:  # no start-up file, no history file, the prompt the test waits for
            env = {k: v for k, v in env.items() if k not in ("ENV", "BASH_ENV")}
            env.update(PS1=SHELL_PROMPT.decode(), HISTFILE="/dev/null")
        command = shell or ([BINARY, "-c", WAIT_FOR_GO + script] if inline else [BINARY, path])
        if job_shell:
            command, stdin, stdout = [sys.executable, JOB_SHELL, BINARY, path], subprocess.PIPE, subprocess.PIPE
        self.process = subprocess.Popen(
            command,
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave if stderr is None else stderr,
            start_new_session=True, preexec_fn=take_terminal, env=env)
        if job_shell:
            self.job = int(self._answer("the job's number").split()[1])

    def close(self):
        if self.job:
            kill_group(self.job)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            if pipe:
                pipe.close()
        os.close(self.master)
        os.close(self.slave)
        self.folder.cleanup()

    def settings(self):
        return termios.tcgetattr(self.slave)

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        self.output += chunk
        self.written += chunk
        return bool(chunk)

    def _answer(self, what, reading=True, longer=0):
        """The job shell's next line of answer, reading the terminal meanwhile (unless
        `reading` is false) so that the job never waits to write."""
        deadline = time.monotonic() + self.bound + longer
        answer = b""
        while not answer.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise AssertionError(f"no answer for {what}; output {self.output[-300:]!r}")
            watched = [self.process.stdout] + ([self.master] if reading else [])
            ready = select.select(watched, [], [], 0.05)[0]
            if self.master in ready:
                self._read_some(0)
            if self.process.stdout in ready:
                chunk = os.read(self.process.stdout.fileno(), 1024)
                if not chunk:
                    raise AssertionError(f"the job shell ended before answering {what}")
                answer += chunk
        return answer.decode().strip()

    def ask(self, command, reading=True):
        """Gives the job shell a command and returns its answer."""
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        name, _, argument = command.partition(" ")
        return self._answer(repr(command), reading, float(argument) if name == "wait" else 0)

    def wait_for(self, marker):
        """Reads until `marker` has been written; returns the rest of its line."""
        deadline = time.monotonic() + self.bound
        while marker not in self.output:
            if time.monotonic() > deadline:
                raise AssertionError(f"no {marker!r} in {self.output!r}")
            self._read_some(0.1)
        start = self.output.index(marker) + len(marker)
        while b"\n" not in self.output[start:]:
            if time.monotonic() > deadline:
                raise AssertionError(f"unfinished line after {marker!r} in {self.output!r}")
            self._read_some(0.1)
        line = self.output[start:self.output.index(b"\n", start)].rstrip(b"\r")
        self.output = self.output[self.output.index(b"\n", start) + 1:]
        return line.decode("utf-8")

    def expect(self, marker):
        """Reads until `marker` has been written; returns what came before it and
        consumes both."""
        deadline = time.monotonic() + self.bound
        while marker not in self.output:
            if time.monotonic() > deadline:
                raise AssertionError(f"no {marker!r} in {len(self.output)} bytes ending {self.output[-300:]!r}")
            self._read_some(0.1)
        before, _, self.output = self.output.partition(marker)
        return before

    def read_until(self, condition, what):
        """Reads output until `condition()` holds."""
        deadline = time.monotonic() + self.bound
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} never came; output {self.output[-300:]!r}")
            self._read_some(0.02)

    def type(self, data):
        """Types `data` and waits until all of it is readable on the script's side."""
        os.write(self.master, data)
        deadline = time.monotonic() + self.bound
        while unread_bytes(self.slave) < len(data):
            if time.monotonic() > deadline:
                raise AssertionError(f"{data!r} never arrived")
            time.sleep(0.001)

    def go(self, content=""):
        self.round += 1
        path = os.path.join(self.folder.name, f"go{self.round}")
        with open(path + ".part", "w") as f:
            f.write(content)
        os.rename(path + ".part", path)

    def finish(self):
        """Waits for the end of the run, reading all the while so that a script that
        writes much never waits for the terminal; returns its exit code and the rest of
        its output."""
        deadline = time.monotonic() + self.bound
        while self.process.poll() is None and time.monotonic() < deadline:
            self._read_some(0.05)
        if self.process.poll() is None:
            raise AssertionError(f"still running after {self.bound} s; output {self.output[-300:]!r}")
        code = self.process.wait()
        while self._read_some(0.05):
            pass
        return code, self.output


class PtyTest(unittest.TestCase):
    def session(self, script, **kw):
        s = Session(script, **kw)
        self.addCleanup(s.close)
        return s

    def assertRaw(self, raw, original):
        """Raw mode changes exactly the listed flags, VMIN and VTIME, and keeps output processing."""
        want = list(original)
        want[IFLAG] &= ~(termios.IXON | termios.ICRNL)
        want[LFLAG] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN)
        self.assertEqual(raw[:CC], want[:CC])
        self.assertTrue(raw[OFLAG] & termios.OPOST)
        self.assertEqual((raw[CC][termios.VMIN], raw[CC][termios.VTIME]), (1, 0))
        others = [i for i in range(len(raw[CC])) if i not in (termios.VMIN, termios.VTIME)]
        self.assertEqual([raw[CC][i] for i in others], [original[CC][i] for i in others])



SCREEN_TAKEN = b"\x1b[?1049h\x1b[?25l\x1b[2J"
SCREEN_GIVEN_BACK = b"\x1b[?1049l\x1b[?25h"


# Job-control shells: bash puts its own settings back while a job is stopped, dash
# leaves the terminal as the job left it.
SHELLS = [["/bin/bash", "--norc", "--noprofile", "--noediting", "-i"], ["/bin/dash", "-i"]]
SCREEN_TAKEN_AGAIN = b"\x1b[?1049h\x1b[?25l"
# A game that draws all the time and reports every key.
GAME = """
game_init()
print("ready")
let k = ""
while k != "q" {
    k = key()
    if k != "" { print("key " + k) }
    at(0, 0, "frame")
    sleep(5)
}
game_end()
"""


def process_state(pid):
    """The state letter of /proc/PID/stat: "T" while stopped."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rpartition(")")[2].split()[0]


def process_ended(pid):
    """Whether every thread of the process has ended (it may wait to be reaped)."""
    # A thread reaped between the listing and the read gives ENOENT or ESRCH.
    gone = (FileNotFoundError, ProcessLookupError)

    def ended(task):
        try:
            return process_state(task) == "Z"
        except gone:
            return True
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except gone:
        return True
    return all(ended(f"{pid}/task/{task}") for task in tasks)


def game_processes(parent, path):
    """The children of `parent` that run the script at `path`."""
    run = subprocess.run(["pgrep", "-f", "-P", str(parent), path], capture_output=True, text=True)
    return [int(pid) for pid in run.stdout.split()]


def kill_group(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


