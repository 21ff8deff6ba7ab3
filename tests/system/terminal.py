#!/usr/bin/env python3
"""The terminal builtins on a real pseudo-terminal.

    terminal.py KESTRIN [unittest arguments]

Each test starts kestrin in a new session whose controlling terminal, standard input
and standard output are the slave side of a fresh pseudo-terminal; the test types on
the master side and reads what the script writes. The test keeps its own descriptor
of the slave, so it can read the terminal's settings while the script runs and after
it has ended, and see how many typed bytes wait unread.

Key strokes are typed while the script waits for a "go" file; the file is made only
once every typed byte is readable, and it holds the number of key() calls to make, so
a result never depends on timing.
"""
import fcntl
import json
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
                 terminal=True, inline=False, ignored=(), shell=None):
        """Runs the script from a file, or as the text of -c when `inline` is set, with
        the `ignored` signals ignored from the start, as nohup does. With `shell` (its
        command line) an interactive shell runs on the terminal instead, with the prompt
        SHELL_PROMPT, and the test types the command that runs the script."""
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
        env = dict(os.environ, PTY_DIR=self.folder.name)
        if shell:  # no start-up file, no history file, the prompt the test waits for
            env = {k: v for k, v in env.items() if k not in ("ENV", "BASH_ENV")}
            env.update(PS1=SHELL_PROMPT.decode(), HISTFILE="/dev/null")
        self.process = subprocess.Popen(
            shell or ([BINARY, "-c", WAIT_FOR_GO + script] if inline else [BINARY, path]),
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave if stderr is None else stderr,
            start_new_session=True, preexec_fn=take_terminal, env=env)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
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

    def wait_for(self, marker):
        """Reads until `marker` has been written; returns the rest of its line."""
        deadline = time.monotonic() + WAIT_SECONDS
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
        deadline = time.monotonic() + WAIT_SECONDS
        while marker not in self.output:
            if time.monotonic() > deadline:
                raise AssertionError(f"no {marker!r} in {len(self.output)} bytes ending {self.output[-300:]!r}")
            self._read_some(0.1)
        before, _, self.output = self.output.partition(marker)
        return before

    def read_until(self, condition, what):
        """Reads output until `condition()` holds."""
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} never came; output {self.output[-300:]!r}")
            self._read_some(0.02)

    def type(self, data):
        """Types `data` and waits until all of it is readable on the script's side."""
        os.write(self.master, data)
        deadline = time.monotonic() + WAIT_SECONDS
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
        deadline = time.monotonic() + WAIT_SECONDS
        while self.process.poll() is None and time.monotonic() < deadline:
            self._read_some(0.05)
        code = self.process.wait(timeout=1)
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


KEY_ROUNDS = """
key()
print("ready")
let round = 1
let calls = int(wait_for_go(round))
while calls > 0 {
    let got = []
    loop i in 0..calls { got.push(key()) }
    print("keys " + json_str(got))
    round = round + 1
    calls = int(wait_for_go(round))
}
"""

# Bytes typed at once, and what successive key() calls give; each row ends in "" to
# show that nothing of it is left over.
KEY_TABLE = [
    (b"", [""]),
    (b"q", ["q", ""]),
    (b"ab", ["a", "b", ""]),
    (b"\r\n", ["enter", "enter", ""]),
    (b" Z~", ["space", "Z", "~", ""]),
    (b"\x1b[A\x1b[B\x1b[C\x1b[D", ["up", "down", "right", "left", ""]),
    (b"\x1bOA\x1bOB\x1bOC\x1bOD", ["up", "down", "right", "left", ""]),
    (b"\x1b[1;5A\x1b[1;2D\x1bO1;3B", ["up", "left", "down", ""]),
    (b"\x1b", ["esc", ""]),
    (b"\x1b\x1b", ["esc", "esc", ""]),
    (b"\x1bx\x1b\xc3\xa7\x1b[", ["x", "ç", "[", ""]),
    # Ctrl+letter; C, Z, S, Q, V and O reach the script only when the terminal turns
    # none of them into a signal, flow control or a literal-next.
    (b"\x01\x03\x1a\x13\x11\x16\x0f", ["a", "c", "z", "s", "q", "v", "o", ""]),
    (b"\t\x7f\x08\x00\x1c\x1b[H\x1b[3~\x1bOP\x1b[15~\x1b[<0;3;4Mz", [""] * 10 + ["z", ""]),
    (b"\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80", ["ç", "€", "😀", ""]),
    (b"\xff\x80\xe2\x82z", ["", "", "", "z", ""]),
]


class Keys(PtyTest):
    def test_key_table(self):
        s = self.session(KEY_ROUNDS)
        s.wait_for(b"ready")
        for typed, want in KEY_TABLE:
            s.type(typed)
            s.go(str(len(want)))
            self.assertEqual(json.loads(s.wait_for(b"keys ")), want, typed)
        s.go("0")
        code, rest = s.finish()
        self.assertEqual(code, 0)
        # key() alone took no screen: the exit step gives back the settings only.
        self.assertNotIn(b"\x1b[", rest)
        self.assertEqual(s.settings(), s.original)

    def test_nothing_typed_returns_at_once(self):
        s = self.session('let t = ticks() let k = key() print("took " + json_str([k, ticks() - t]))')
        k, millis = json.loads(s.wait_for(b"took "))
        self.assertEqual(k, "")
        self.assertLess(millis, 2000)

    def test_input_then_key_loses_no_byte(self):
        # Typed ahead while the terminal still edits lines: the rest of the line after
        # the one input() took waits in the terminal.
        s = self.session("""
print("ask")
let name = input()
let k = key()
let t = ticks()
while k == "" && ticks() - t < 5000 { sleep(5) k = key() }
print("got " + json_str([name, k]))
""")
        s.wait_for(b"ask")
        os.write(s.master, b"bob\nq")
        self.assertEqual(json.loads(s.wait_for(b"got ")), ["bob", "q"])

        # In raw mode one read takes the line and the key behind it; key() must find
        # the key in the buffer input() filled.
        s = self.session("""
key()
print("ready")
wait_for_go(1)
let name = input()
print("got " + json_str([name, key(), key()]))
""")
        s.wait_for(b"ready")
        s.type(b"bob\nq")
        s.go()
        self.assertEqual(json.loads(s.wait_for(b"got ")), ["bob", "q", ""])


SCREEN_TAKEN = b"\x1b[?1049h\x1b[?25l\x1b[2J"
SCREEN_GIVEN_BACK = b"\x1b[?1049l\x1b[?25h"


class Restore(PtyTest):
    def test_game_end_restores_and_key_enters_again(self):
        s = self.session("""
game_init()
print("raw")
wait_for_go(1)
game_end()
print("ended")
wait_for_go(2)
key()
print("raw again")
wait_for_go(3)
""")
        s.wait_for(b"raw")
        self.assertRaw(s.settings(), s.original)
        s.go()
        s.wait_for(b"ended")
        self.assertEqual(s.settings(), s.original)
        s.go()
        s.wait_for(b"raw again")
        self.assertRaw(s.settings(), s.original)
        s.go()
        code, rest = s.finish()
        self.assertEqual(code, 0)
        self.assertNotIn(SCREEN_GIVEN_BACK, rest)  # game_end gave the screen back already
        self.assertEqual(s.settings(), s.original)

    def test_end_without_game_end(self):
        # The message of a failed run comes after the screen is given back, or leaving
        # the alternate screen would take it away.
        fails_in_function = "func f() {\n    no_such_function()\n}\nf()"
        message = ": Tanımsız fonksiyon: no_such_function\r\n".encode()
        for ending, inline, want_code, want_after in [
            ("no_such_function()", False, 1, b"Error in {path}" + message),
            (fails_in_function, False, 1, b"Error in {path}" + message),
            (fails_in_function, True, 1, b"Error" + message),
            ("exit(3)", False, 3, b""),
            ("", False, 0, b""),
        ]:
            with self.subTest(ending=ending, inline=inline):
                s = self.session('game_init()\nprint("raw")\nwait_for_go(1)\n' + ending, inline=inline)
                s.wait_for(b"raw")
                self.assertRaw(s.settings(), s.original)
                s.go()
                code, rest = s.finish()
                self.assertEqual(code, want_code)
                before, given_back, after = rest.partition(SCREEN_GIVEN_BACK)
                self.assertEqual(given_back, SCREEN_GIVEN_BACK, rest)
                self.assertEqual(after, want_after.replace(b"{path}", s.path.encode()))
                self.assertEqual(s.settings(), s.original)

    def test_exit_step_leaves_a_file_untouched(self):
        for ending, want_code in [("exit(3)", 3), ("no_such_function()", 1)]:
            with self.subTest(ending=ending), tempfile.TemporaryFile() as out:
                s = self.session('game_init()\nprint("x")\n' + ending, stdout=out)
                code, rest = s.finish()
                out.seek(0)
                self.assertEqual(code, want_code)
                self.assertEqual(out.read(), SCREEN_TAKEN + b"x\n")
                self.assertNotIn(SCREEN_GIVEN_BACK, rest)
                self.assertEqual(s.settings(), s.original)


WAITING = '\nprint("waiting")\nwait_for_go(1)'
DRAWING = 'game_init()\nprint("waiting")\nwhile true { at(1, 1, "x") }'


class Signals(PtyTest):
    def assertEndsBySignal(self, script, number, want_given_back):
        """Sends the signal once the script is waiting: the process dies of it (a shell
        shows 128+n), having given the screen back as the last thing it wrote, and left
        the settings it found."""
        s = self.session(script)
        s.wait_for(b"waiting")
        os.kill(s.process.pid, number)
        code, rest = s.finish()
        given_back, after = rest.rpartition(SCREEN_GIVEN_BACK)[1:]
        self.assertEqual((code, given_back, after, flags_changed(s.settings(), s.original)),
                         (-number, want_given_back, b"", []), s.written[-200:])

    def test_ending_signal_gives_terminal_back_and_ends_by_it(self):
        for script, number, want_given_back in [
            ("game_init()" + WAITING, signal.SIGTERM, SCREEN_GIVEN_BACK),
            ("game_init()" + WAITING, signal.SIGHUP, SCREEN_GIVEN_BACK),
            ("game_init()" + WAITING, signal.SIGQUIT, SCREEN_GIVEN_BACK),
            ("game_init()" + WAITING, signal.SIGINT, SCREEN_GIVEN_BACK),  # kill -INT from outside
            ("key()" + WAITING, signal.SIGTERM, b""),  # raw mode without the screen
            (WAITING, signal.SIGTERM, b""),  # a plain script dies as it always did
        ]:
            with self.subTest(script=script, signal=number.name):
                self.assertEndsBySignal(script, number, want_given_back)

    def test_no_frame_after_the_screen_is_given_back(self):
        # The signal reaches some thread while the interpreter's draws; a frame drawn
        # after the screen was given back would land on the user's normal screen.
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                self.assertEndsBySignal(DRAWING, signal.SIGTERM, SCREEN_GIVEN_BACK)

    def test_terminal_that_reads_nothing_does_not_hold_the_end(self):
        # Nobody reads the terminal: drawing has filled it and waits. The screen cannot
        # be given back, but the settings are, and the signal still ends the run.
        s = self.session(DRAWING)
        s.wait_for(b"waiting")
        deadline = time.monotonic() + WAIT_SECONDS
        while select.select([], [s.slave], [], 0)[1] and time.monotonic() < deadline:
            time.sleep(0.01)
        os.kill(s.process.pid, signal.SIGTERM)
        self.assertEqual(s.process.wait(timeout=WAIT_SECONDS), -signal.SIGTERM)
        self.assertEqual(flags_changed(s.settings(), s.original), [])

    def test_ignored_signal_stays_ignored(self):
        # Started ignoring the signal, as nohup does SIGHUP: the game neither ends nor
        # gives its screen back; only its own game_end does.
        for number in (signal.SIGHUP, signal.SIGTSTP):
            with self.subTest(signal=number.name):
                s = self.session('game_init()' + WAITING + '\ngame_end()\nprint("ended")', ignored=[number])
                s.wait_for(b"waiting")
                os.kill(s.process.pid, number)
                s.go()
                s.wait_for(b"ended")
                self.assertEqual(s.finish()[0], 0)
                self.assertEqual(s.written.count(SCREEN_GIVEN_BACK), 1, s.written)
                self.assertEqual(s.settings(), s.original)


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


class JobControl(PtyTest):
    """A game stopped and continued by an interactive shell with job control. While it is
    stopped the user has the normal screen, the cursor and the settings the game found;
    brought back with fg it has raw mode and its screen again, so keys arrive at once
    and Ctrl-C is a key; continued in the background it takes nothing and waits,
    stopped, until fg. No frame is drawn in between."""

    def open_shell(self, shell):
        """The shell on a new terminal, at its prompt, and the settings it reads with."""
        s = self.session(GAME, shell=shell)
        s.expect(SHELL_PROMPT)
        return s, s.settings()

    def start_game(self, shell):
        s, cooked = self.open_shell(shell)
        os.write(s.master, f"{BINARY} {s.path}\n".encode())
        s.expect(b"ready\r\n")
        job = os.tcgetpgrp(s.master)  # the game leads the job the shell runs in the foreground
        self.addCleanup(kill_group, job)
        self.assertRaw(s.settings(), cooked)
        return s, job, cooked

    def assertStoppedWithTerminalGivenBack(self, s, cooked, catchable=True):
        shown = s.expect(SHELL_PROMPT)
        self.assertIn(b"Stopped", shown)
        if catchable:  # SIGSTOP leaves the game no chance to give anything back
            given_back, after = shown.rpartition(SCREEN_GIVEN_BACK)[1:]
            self.assertEqual(given_back, SCREEN_GIVEN_BACK, shown[-300:])
            self.assertNotIn(b"frame", after)
            self.assertEqual(flags_changed(s.settings(), cooked), [])

    def assertBackInTheForeground(self, s, cooked, catchable=True):
        os.write(s.master, b"fg\n")
        # The shell names the job it continues once it has read the line: a key typed
        # before then could be read by a shell that left the terminal raw.
        s.expect(s.path.encode() + b"\r\n")
        if catchable:
            self.assertNotIn(b"frame", s.expect(SCREEN_TAKEN_AGAIN))
        s.read_until(lambda: not s.settings()[LFLAG] & (termios.ICANON | termios.ECHO), "raw mode")
        self.assertRaw(s.settings(), cooked)
        # A key without Enter, and Ctrl-C as a key: the game goes on after it.
        os.write(s.master, b"x")
        s.expect(b"key x\r\n")
        os.write(s.master, b"\x03")
        s.expect(b"key c\r\n")

    def assertQuitsThenShellEnds(self, s, cooked):
        os.write(s.master, b"q")
        s.expect(SCREEN_GIVEN_BACK)
        s.expect(SHELL_PROMPT)
        self.assertEqual(flags_changed(s.settings(), cooked), [])
        os.write(s.master, b"exit\n")
        self.assertEqual(s.finish()[0], 0)

    def continue_in_the_background(self, s, job, cooked):
        """Stops the game, continues it with bg and sees it wait, stopped, having taken
        nothing."""
        os.kill(job, signal.SIGTSTP)
        self.assertStoppedWithTerminalGivenBack(s, cooked)
        os.write(s.master, b"bg\n")
        s.expect(SHELL_PROMPT)  # the shell has continued the job
        s.read_until(lambda: process_state(job) == "T", "a stop in the background")
        s.read_until(lambda: not s._read_some(0.1), "quiet")
        self.assertNotIn(SCREEN_TAKEN_AGAIN, s.output)
        self.assertNotIn(b"frame", s.output)
        self.assertEqual(flags_changed(s.settings(), cooked), [])

    def test_stop_and_fg(self):
        for shell in SHELLS:
            for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGSTOP):
                with self.subTest(shell=shell[0], signal=number.name):
                    catchable = number != signal.SIGSTOP
                    s, job, cooked = self.start_game(shell)
                    os.kill(job, number)
                    self.assertStoppedWithTerminalGivenBack(s, cooked, catchable)
                    self.assertBackInTheForeground(s, cooked, catchable)
                    self.assertQuitsThenShellEnds(s, cooked)

    def test_continued_in_the_background_waits_for_fg(self):
        for shell in SHELLS:
            with self.subTest(shell=shell[0]):
                s, job, cooked = self.start_game(shell)
                self.continue_in_the_background(s, job, cooked)
                self.assertBackInTheForeground(s, cooked)
                # Waiting again, it still ends when killed, as bash's kill of a stopped
                # job does it: SIGTERM, then SIGCONT.
                self.continue_in_the_background(s, job, cooked)
                os.kill(job, signal.SIGTERM)
                os.kill(job, signal.SIGCONT)
                s.read_until(lambda: process_ended(job), "the end of the killed job")
                self.assertEqual(flags_changed(s.settings(), cooked), [])
                # An empty line first: dash notes the job's end only before a prompt, and
                # does not exit while it takes the job to be stopped.
                os.write(s.master, b"\n")
                s.expect(SHELL_PROMPT)
                os.write(s.master, b"exit\n")
                self.assertEqual(s.finish()[0], 0)
                self.assertNotIn(SCREEN_TAKEN_AGAIN, s.output)

    def test_started_in_the_background_waits_for_fg(self):
        for shell in SHELLS:
            with self.subTest(shell=shell[0]):
                s, cooked = self.open_shell(shell)
                os.write(s.master, f"{BINARY} {s.path} &\n".encode())
                s.expect(SHELL_PROMPT)
                found = []  # the shell's child that runs the script, once it has started it
                s.read_until(lambda: found.extend(game_processes(s.process.pid, s.path)) or found, "the game")
                self.addCleanup(kill_group, found[0])
                s.read_until(lambda: process_state(found[0]) == "T", "a stop in the background")
                self.assertNotIn(b"\x1b[", s.output)
                self.assertEqual(flags_changed(s.settings(), cooked), [])
                self.assertBackInTheForeground(s, cooked, catchable=False)
                self.assertQuitsThenShellEnds(s, cooked)


class Size(PtyTest):
    def test_screen_size(self):
        script = 'write_file(env("PTY_DIR") + "/size", screen_size())'
        other_master, other_slave = os.openpty()  # a second terminal, 90x20
        self.addCleanup(os.close, other_master)
        self.addCleanup(os.close, other_slave)
        set_size(other_slave, 90, 20)
        nothing = subprocess.DEVNULL
        cases = [  # which terminal is where, the size of the session's own, the answer
            ("everywhere", dict(columns=120, rows=30), [120, 30]),
            ("stdout before stdin", dict(columns=120, rows=30, stdin=other_slave), [120, 30]),
            ("stdin only", dict(columns=120, rows=30, stdout=nothing, terminal=False), [120, 30]),
            ("controlling only", dict(columns=100, rows=40, stdin=nothing, stdout=nothing), [100, 40]),
            ("nowhere", dict(stdin=nothing, stdout=nothing, stderr=nothing, terminal=False), [80, 24]),
            ("zero size", dict(columns=0, rows=0), [80, 24]),
        ]
        for where, kw, want in cases:
            with self.subTest(where=where):
                s = self.session(script, **kw)
                self.assertEqual(s.finish()[0], 0)
                with open(os.path.join(s.folder.name, "size")) as f:
                    self.assertEqual(json.loads(f.read()), want)

if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
