#!/usr/bin/env python3
"""The terminal builtins on a real pseudo-terminal: key strokes, the settings and the
screen given back at every ending, the window size.

    terminal.py KESTRIN [unittest arguments]

Each test runs kestrin in a session of its own on a fresh pseudo-terminal (see
tests/common/pty_session.py). Key strokes are typed while the script waits for a "go"
file; the file is made only once every typed byte is readable, and it holds the number
of key() calls to make, so a result never depends on timing.
"""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import pty_session  # noqa: E402
from pty_session import (SCREEN_GIVEN_BACK, SCREEN_TAKEN, SCREEN_TAKEN_AGAIN, WAIT_SECONDS,  # noqa: E402
                         PtyTest, flags_changed, set_size)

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
    # Ctrl+letter; C, Z, S, Q, V, O and D reach the script only when the terminal turns
    # none of them into a signal, flow control, a literal-next or the end of input.
    (b"\x01\x03\x1a\x13\x11\x16\x0f\x04", ["a", "c", "z", "s", "q", "v", "o", "d", ""]),
    (b"\t\x7f\x08\x00\x1c\x1b[H\x1b[3~\x1bOP\x1b[15~\x1b[<0;3;4Mz", [""] * 10 + ["z", ""]),
    (b"\xc3\xa7\xe2\x82\xac\xf0\x9f\x98\x80", ["ç", "€", "😀", ""]),
    (b"\xff\x80\xe2\x82z", ["", "", "", "z", ""]),
]


# Collects the keys that come until a "." and prints them, round after round.
KEYS_UNTIL_DOT = """
key()
print("ready")
while true {
    let got = []
    let k = ""
    while k != "." {
        k = key()
        if k != "" { got.push(k) }
        sleep(1)
    }
    print("keys " + json_str(got))
}
"""

# Strokes whose bytes the terminal delivers in parts, PART_GAP apart, and the keys they
# give.
PART_GAP = 0.02
KEY_PARTS = [
    ((b"\xc3", b"\xa9"), ["é"]),
    ((b"\xe2\x82", b"\xac"), ["€"]),
    ((b"\xf0\x9f", b"\x98\x80"), ["😀"]),
    ((b"\x1b", b"[A"), ["up"]),
    ((b"\x1b[1;", b"5D"), ["left"]),
    ((b"\x1bO", b"B"), ["down"]),
    ((b"\x1b", b"\xc3\xa7"), ["ç"]),  # typed with Alt
]
# The reader waits 50 ms for the rest of a stroke; a try whose parts the machine wrote
# further apart than this tells nothing, and is made again.
LONGEST_SPAN = 0.03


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

    def test_stroke_in_parts(self):
        s = self.session(KEYS_UNTIL_DOT)
        s.wait_for(b"ready")
        for parts, want in KEY_PARTS:
            with self.subTest(parts=parts):
                for attempt in range(5):
                    start = time.monotonic()
                    for i, part in enumerate(parts):
                        if i:
                            time.sleep(PART_GAP)
                        os.write(s.master, part)
                    span = time.monotonic() - start
                    os.write(s.master, b".")
                    got = json.loads(s.wait_for(b"keys "))
                    if span <= LONGEST_SPAN:
                        self.assertEqual(got, want + ["."])
                        break
                else:
                    self.fail(f"the parts never went out within {LONGEST_SPAN} s")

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

    def test_screen_given_back_where_it_was_taken(self):
        # Standard output is a file, or a pipe to a program that shows it: the sequences
        # that give the screen back go where those that took it went, at every ending
        # and at a stop (which the kernel drops here, as no shell could continue it, so
        # the screen is taken again at once). The terminal itself gets none of them.
        taken = SCREEN_TAKEN + b"waiting\n"
        for ending, signals, want_code, want_output in [
            ("exit(3)", [], 3, taken + SCREEN_GIVEN_BACK),
            ("no_such_function()", [], 1, taken + SCREEN_GIVEN_BACK),
            ("", [], 0, taken + SCREEN_GIVEN_BACK),  # no game_end
            ("wait_for_go(1)", [signal.SIGTERM], -signal.SIGTERM, taken + SCREEN_GIVEN_BACK),
            ("wait_for_go(1)", [signal.SIGTSTP, signal.SIGTERM], -signal.SIGTERM,
             taken + SCREEN_GIVEN_BACK + SCREEN_TAKEN_AGAIN + SCREEN_GIVEN_BACK),
        ]:
            for kind in ("file", "pipe"):
                with self.subTest(ending=ending, signals=signals, output=kind):
                    script = 'game_init()\nprint("waiting")\n' + ending
                    code, output, rest = self.run_with_output_elsewhere(kind, script, signals)
                    self.assertEqual((code, output), (want_code, want_output))
                    self.assertNotIn(SCREEN_GIVEN_BACK, rest)

    def run_with_output_elsewhere(self, kind, script, signals):
        """Runs the script with standard output to a file or a pipe and sends it the
        signals in turn once it has written a line there (and, after a stop, taken the
        screen again); the exit code, what it wrote there, and what reached the
        terminal."""
        out_file = tempfile.TemporaryFile()
        self.addCleanup(out_file.close)
        if kind == "file":
            reader, writer = out_file.fileno(), out_file.fileno()
        else:
            reader, writer = os.pipe()
            self.addCleanup(os.close, reader)
        s = self.session(script, stdout=writer)
        if kind == "pipe":
            os.close(writer)
        output = b""

        def read_output():
            nonlocal output
            if kind == "file":
                output = os.pread(reader, 1 << 16, 0)
            else:
                while select.select([reader], [], [], 0)[0] and (chunk := os.read(reader, 1 << 16)):
                    output += chunk
            return output

        for number in signals:
            s.read_until(lambda: b"\n" in read_output(), "the first line on standard output")
            os.kill(s.process.pid, number)
            if number == signal.SIGTSTP:
                s.read_until(lambda: read_output().endswith(SCREEN_TAKEN_AGAIN), "the screen taken after the stop")
        code, rest = s.finish()
        return code, read_output(), rest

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
    pty_session.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
