#!/usr/bin/env python3
"""A game under job control, on a pseudo-terminal: stopped, continued, brought back
with fg, continued in the background, by interactive shells (bash and dash) and by a
job shell whose steps the test orders (tests/common/job_shell.py).

    terminal_jobs.py KESTRIN [unittest arguments]

Every wait ends after JOB_WAIT seconds at most with a message that says what did not
come: a fault that keeps a game from stopping or coming back fails its test in seconds.
"""
import os
import select
import signal
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import pty_session  # noqa: E402
from pty_session import (GAME, LFLAG, SCREEN_GIVEN_BACK, SCREEN_TAKEN_AGAIN, SHELL_PROMPT, SHELLS,  # noqa: E402
                         PtyTest, flags_changed, game_processes, kill_group, process_ended, process_state)

# Each wait of these tests: the steps take milliseconds, so this is room for a machine
# many times busier than a test run.
JOB_WAIT = 5


def is_raw(settings):
    return not settings[LFLAG] & (termios.ICANON | termios.ECHO)


class JobControl(PtyTest):
    """A game stopped and continued by an interactive shell with job control. While it is
    stopped the user has the normal screen, the cursor and the settings the game found;
    brought back with fg it has raw mode and its screen again, so keys arrive at once
    and Ctrl-C is a key; continued in the background it takes nothing and waits,
    stopped, until fg. No frame is drawn in between."""

    def open_shell(self, shell):
        """The shell on a new terminal, at its prompt, and the settings it reads with."""
        s = self.session(GAME, shell=shell, bound=JOB_WAIT)
        s.expect(SHELL_PROMPT)
        return s, s.settings()

    def start_game(self, shell, redirect=""):
        s, cooked = self.open_shell(shell)
        os.write(s.master, f"{pty_session.BINARY} {s.path}{redirect}\n".encode())
        s.expect(b"ready\r\n")
        job = os.tcgetpgrp(s.master)  # the game leads the job the shell runs in the foreground
        self.addCleanup(kill_group, job)
        if not redirect:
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

    def assertBackInTheForeground(self, s, cooked, catchable=True, keys=True):
        """After fg: the screen taken again before any frame; with `keys` (standard
        input is the terminal) raw mode, keys one by one and Ctrl-C as a key, without
        them the shell's settings left as they are and frames drawn."""
        os.write(s.master, b"fg\n")
        # The shell names the job it continues once it has read the line: a key typed
        # before then could be read by a shell that left the terminal raw.
        s.expect(s.path.encode())
        s.expect(b"\r\n")
        if catchable:
            self.assertNotIn(b"frame", s.expect(SCREEN_TAKEN_AGAIN))
        if not keys:
            s.expect(b"frame")
            self.assertEqual(flags_changed(s.settings(), cooked), [])
            return
        s.read_until(lambda: is_raw(s.settings()), "raw mode")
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
        self.assertWaitsStopped(s, job, cooked)

    def assertWaitsStopped(self, s, job, cooked):
        """The game waits, stopped, in the background, having written nothing that takes
        the screen or draws, and left the shell's settings."""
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

    def assertEndsBy(self, s, job, number, cooked):
        """Sends the signal to the game, which ends by it having given the screen back
        last, with the shell's settings, and the shell goes on."""
        os.kill(job, number)
        s.read_until(lambda: process_ended(job), f"the end of the game by {number.name}")
        s.read_until(lambda: not s._read_some(0.1), "quiet")
        given_back, after = s.written.rpartition(SCREEN_GIVEN_BACK)[1:]
        self.assertEqual(given_back, SCREEN_GIVEN_BACK, s.written[-300:])
        self.assertNotIn(SCREEN_TAKEN_AGAIN, after)
        self.assertEqual(flags_changed(s.settings(), cooked), [])
        os.write(s.master, b"\nexit 0\n")
        self.assertEqual(s.finish()[0], 0)

    def test_without_keys_waits_in_the_background_for_fg(self):
        # Standard input is no terminal: the screen alone is the game's, on standard
        # output, and it follows the foreground of that terminal.
        for shell in SHELLS:
            with self.subTest(shell=shell[0], start="foreground"):
                s, job, cooked = self.start_game(shell, " < /dev/null")
                self.continue_in_the_background(s, job, cooked)
                self.assertBackInTheForeground(s, cooked, keys=False)
                self.assertEndsBy(s, job, signal.SIGTERM, cooked)
            with self.subTest(shell=shell[0], start="background"):
                s, cooked = self.open_shell(shell)
                os.write(s.master, f"{pty_session.BINARY} {s.path} < /dev/null &\n".encode())
                s.expect(SHELL_PROMPT)
                job = self.started_game(s)
                self.assertWaitsStopped(s, job, cooked)
                self.assertNotIn(b"\x1b[", s.written)
                self.assertBackInTheForeground(s, cooked, keys=False)
                self.assertEndsBy(s, job, signal.SIGTERM, cooked)

    def test_killed_while_stopped_takes_nothing_again(self):
        # With SIGTTOU ignored (the shell's trap) nothing else opens the ending signals
        # between the continue and the taking of the terminal: the stop itself must.
        for shell in SHELLS:
            with self.subTest(shell=shell[0]):
                s, cooked = self.open_shell(shell)
                os.write(s.master, b"trap '' TTOU\n")
                s.expect(SHELL_PROMPT)
                os.write(s.master, f"{pty_session.BINARY} {s.path}\n".encode())
                s.expect(b"ready\r\n")
                job = os.tcgetpgrp(s.master)
                self.addCleanup(kill_group, job)
                os.kill(job, signal.SIGTSTP)
                self.assertStoppedWithTerminalGivenBack(s, cooked)
                stopped = len(s.written)
                os.kill(job, signal.SIGTERM)
                os.write(s.master, b"fg\n")
                s.read_until(lambda: process_ended(job), "the end of the killed job")
                s.expect(SHELL_PROMPT)
                # Given back at the stop, the screen is neither taken again nor given back twice.
                self.assertNotIn(b"\x1b[?1049", s.written[stopped:])
                self.assertEqual(flags_changed(s.settings(), cooked), [])

    def started_game(self, s):
        """The shell's child that runs the script, once it has started it."""
        found = []
        s.read_until(lambda: found.extend(game_processes(s.process.pid, s.path)) or found, "the game")
        self.addCleanup(kill_group, found[0])
        return found[0]

    def test_started_in_the_background_waits_for_fg(self):
        for shell in SHELLS:
            with self.subTest(shell=shell[0]):
                s, cooked = self.open_shell(shell)
                os.write(s.master, f"{pty_session.BINARY} {s.path} &\n".encode())
                s.expect(SHELL_PROMPT)
                job = self.started_game(s)
                s.read_until(lambda: process_state(job) == "T", "a stop in the background")
                self.assertNotIn(b"\x1b[", s.output)
                self.assertEqual(flags_changed(s.settings(), cooked), [])
                self.assertBackInTheForeground(s, cooked, catchable=False)
                self.assertQuitsThenShellEnds(s, cooked)


# A game that draws as fast as it can, so that a terminal nobody reads fills at once.
FLOOD = 'game_init()\nprint("drawing")\nwhile true { at(0, 0, "frame") }'


class StepsInOrder(PtyTest):
    """The job shell's steps in the orders a real shell leaves to chance: whatever the
    order, a stop and a continue end with the game stopped and the terminal given back,
    or running in the foreground in raw mode."""

    def test_terminal_taken_back_after_the_continue(self):
        # The shell has seen the stop, the continue comes before it takes the terminal
        # back, and the game, continued in the foreground, takes its terminal again
        # first. Then the shell takes it: the game must give it back and stop, not draw
        # on in the background. A shell that puts its own settings (bash's line editor)
        # keeps them; one that leaves the game's (dash) gets those the game found.
        for shell_settings, want_changed in [("own", ["-icanon", "-echo"]), ("left", [])]:
            with self.subTest(shell_settings=shell_settings):
                s = self.session(GAME, job_shell=True, bound=JOB_WAIT)
                s.expect(b"ready\r\n")
                self.assertEqual(s.ask("signal TSTP"), "sent")
                self.assertEqual(s.ask(f"wait {JOB_WAIT}"), "stopped SIGTSTP")
                s.expect(SCREEN_GIVEN_BACK)
                self.assertEqual(s.ask("signal CONT"), "sent")
                s.expect(SCREEN_TAKEN_AGAIN)
                s.read_until(lambda: is_raw(s.settings()), "raw mode after the continue")
                self.assertEqual(s.ask("take own" if shell_settings == "own" else "take"), "taken")
                s.expect(SHELL_PROMPT)
                self.assertRegex(s.ask(f"wait {JOB_WAIT}"), "^stopped", "the game went on in the background")
                s.read_until(lambda: not s._read_some(0.1), "quiet")
                given_back, after = s.output.rpartition(SCREEN_GIVEN_BACK)[1:]
                self.assertEqual((given_back, after), (SCREEN_GIVEN_BACK, b""), s.output[-300:])
                self.assertEqual(flags_changed(s.settings(), s.original), want_changed)
                # Brought back, it has its terminal again and plays on.
                self.assertEqual(s.ask("fg"), "continued")
                s.expect(SCREEN_TAKEN_AGAIN)
                s.read_until(lambda: is_raw(s.settings()), "raw mode after fg")
                os.write(s.master, b"q")
                self.assertEqual(s.ask(f"wait {JOB_WAIT}"), "exited 0")
                self.assertEqual(flags_changed(s.settings(), s.original), [])

    def test_continue_while_the_terminal_is_given_back(self):
        # Nobody reads the terminal, so the stop's handler waits to give the screen
        # back; the continue comes meanwhile. It undoes the stop: the game goes on in
        # the foreground in raw mode instead of stopping with the continue lost.
        s = self.session(FLOOD, job_shell=True, bound=JOB_WAIT)
        s.expect(b"drawing")
        deadline = time.monotonic() + JOB_WAIT
        while select.select([], [s.slave], [], 0)[1]:
            if time.monotonic() > deadline:
                raise AssertionError("the game never filled the terminal")
            time.sleep(0.01)
        time.sleep(0.2)  # the game waits to write its next frame
        self.assertEqual(s.ask("signal TSTP", reading=False), "sent")
        time.sleep(0.3)  # the handler waits for room to write; the continue cuts that short
        self.assertEqual(s.ask("signal CONT", reading=False), "sent")
        self.assertEqual(s.ask("wait 2"), "running")
        s.read_until(lambda: is_raw(s.settings()), "raw mode")
        self.assertEqual(s.ask("signal TERM"), "sent")
        self.assertEqual(s.ask(f"wait {JOB_WAIT}"), "killed SIGTERM")
        self.assertEqual(flags_changed(s.settings(), s.original), [])


if __name__ == "__main__":
    pty_session.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
