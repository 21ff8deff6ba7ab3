#!/usr/bin/env python3
"""A stop and a continue that arrive close together, while a game runs in the
foreground of an interactive shell on a pseudo-terminal.

    terminal_stop_race.py KESTRIN [TRIALS]    (default: DEFAULT_TRIALS under each shell)

Each trial sends SIGTSTP and then SIGCONT to the game, with a busy wait of 0 to 6 ms
between them, and then waits for the game to settle in one of the two sound states:

  stopped    the game is stopped, the shell has the terminal with the settings it
             reads with, and the last thing the game wrote gave the normal screen
             and the cursor back (no frame after it);
  foreground the game runs in the foreground in raw mode, drawing frames, and its
             screen was the last one taken.

Anything else after the bound is a failure, described by what was seen. A stopped game
is brought back with fg before the next trial.
"""
import os
import random
import signal
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import pty_session  # noqa: E402
from pty_session import (GAME, LFLAG, SCREEN_GIVEN_BACK, SCREEN_TAKEN_AGAIN, SHELL_PROMPT, SHELLS,  # noqa: E402
                         Session, flags_changed, kill_group, process_state)

# A thousand trials under each shell take half a minute on a quiet machine; a test run
# makes fewer, and a run by hand gives the count.
DEFAULT_TRIALS = 250
SETTLE_SECONDS = 5     # a trial that settles in neither state within this has failed
STEADY_SECONDS = 0.03  # a state must hold this long before it counts
LONGEST_GAP = 0.006


def busy_wait(seconds):
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


class Game:
    """The game run by one shell, and what it has written since a mark."""

    def __init__(self, shell):
        self.s = Session(GAME, shell=shell, bound=SETTLE_SECONDS)
        self.shell_group = self.s.process.pid
        self.s.expect(SHELL_PROMPT)
        self.cooked = self.s.settings()
        os.write(self.s.master, f"{pty_session.BINARY} {self.s.path}\n".encode())
        self.s.expect(b"ready\r\n")
        self.pid = os.tcgetpgrp(self.s.master)
        self.mark()

    def close(self):
        kill_group(self.pid)
        self.s.close()

    def mark(self):
        self.since = len(self.s.written)

    def written(self):
        return self.s.written[self.since:]

    def read(self):
        while self.s._read_some(0):
            pass

    def last_screen_change(self):
        """What the game's writes since the mark last did to the screen: "given back",
        "taken" or None, and what came after it."""
        out = self.written()
        back, taken = out.rfind(SCREEN_GIVEN_BACK), out.rfind(SCREEN_TAKEN_AGAIN)
        if back < 0 and taken < 0:
            return None, out
        if back > taken:
            return "given back", out[back + len(SCREEN_GIVEN_BACK):]
        return "taken", out[taken + len(SCREEN_TAKEN_AGAIN):]

    def observe(self):
        """The state as the test sees it now: a dict of the facts that decide it."""
        self.read()
        settings = self.s.settings()
        change, after = self.last_screen_change()
        return dict(
            stopped=process_state(self.pid) == "T",
            foreground={self.pid: "game", self.shell_group: "shell"}.get(os.tcgetpgrp(self.s.master), "other"),
            settings="cooked" if not flags_changed(settings, self.cooked) else
                     "raw" if not settings[LFLAG] & (termios.ICANON | termios.ECHO) else "other",
            screen=change,
            frames_after=after.count(b"frame"),
        )

    @staticmethod
    def is_stopped(seen):
        return (seen["stopped"] and seen["foreground"] == "shell" and seen["settings"] == "cooked"
                and seen["screen"] == "given back" and not seen["frames_after"])

    @staticmethod
    def is_foreground(seen):
        return (not seen["stopped"] and seen["foreground"] == "game" and seen["settings"] == "raw"
                and seen["screen"] != "given back")

    def settle(self):
        """Waits for a sound state; its name, or the last state seen when none came.
        A state counts once it has held for STEADY_SECONDS (the foreground one with new
        frames meanwhile), so that the shell has seen what the game did before the
        next step."""
        deadline = time.monotonic() + SETTLE_SECONDS
        steady = None  # the state that holds, since when, and the frames then
        while time.monotonic() < deadline:
            seen = self.observe()
            state = "stopped" if self.is_stopped(seen) else "foreground" if self.is_foreground(seen) else None
            if state is None or steady is None or steady[0] != state:
                steady = (state, time.monotonic(), seen["frames_after"])
            elif time.monotonic() - steady[1] >= STEADY_SECONDS and (
                    state == "stopped" or seen["frames_after"] > steady[2]):
                return state, seen
            time.sleep(0.002)
        return "failed", seen

    def trial(self, gap):
        self.mark()
        os.kill(self.pid, signal.SIGTSTP)
        busy_wait(gap)
        os.kill(self.pid, signal.SIGCONT)
        return self.settle()

    def back_to_the_foreground(self):
        self.mark()
        os.write(self.s.master, b"fg\n")
        return self.settle()


def run_shell(shell, trials, rng):
    """Runs the trials under one shell; the counts of each outcome and the failures."""
    counts = {"stopped": 0, "foreground": 0, "failed": 0}
    failures = []
    game = Game(shell)
    try:
        for number in range(trials):
            gap = rng.uniform(0, LONGEST_GAP)
            outcome, seen = game.trial(gap)
            counts[outcome] += 1
            if outcome == "failed":
                failures.append((number, round(gap * 1000, 2), seen, game.s.written[-200:]))
            if outcome != "foreground":
                again, seen = game.back_to_the_foreground()
                if again != "foreground":
                    failures.append((number, "fg did not bring it back", seen, game.s.written[-200:]))
                    game.close()
                    game = Game(shell)
    finally:
        game.close()
    return counts, failures


def main():
    pty_session.BINARY = os.path.abspath(sys.argv[1])
    trials = int(sys.argv[2]) if len(sys.argv) > 2 else DEFAULT_TRIALS
    rng = random.Random(int(os.environ.get("RACE_SEED", "1")))
    failed = False
    for shell in SHELLS:
        counts, failures = run_shell(shell, trials, rng)
        print(f"{shell[0]}: {trials} trials, {counts}")
        for failure in failures[:10]:
            print("  failed:", failure)
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
