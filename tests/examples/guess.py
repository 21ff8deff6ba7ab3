#!/usr/bin/env python3
"""Plays examples/guess.ks on a pseudo-terminal as a person would: types guesses,
reads the hints and closes in on the number by halving the range.

usage: guess.py KESTRIN
"""
import os
import pty
import re
import select
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PROMPT = "your guess: "
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
WAIT_SECONDS = 10


class Game:
    def __init__(self, binary):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(SOURCE)
            os.execv(binary, [binary, "examples/guess.ks"])
        self.seen = ""

    def read_until(self, text):
        """What the game printed up to `text` (colour codes removed), consuming both."""
        deadline = time.monotonic() + WAIT_SECONDS
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError(f"waited for {text!r}, got {self.seen!r}")
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the game has ended and the terminal is gone
                raise AssertionError(f"game ended while waiting for {text!r}, got {self.seen!r}")
            self.seen += COLOUR.sub("", chunk.decode("utf-8", "replace")).replace("\r\n", "\n")
        before, _, self.seen = self.seen.partition(text)
        return before

    def type(self, line):
        os.write(self.fd, line.encode() + b"\r")
        self.read_until(line + "\n")  # the terminal echoes what is typed

    def end(self):
        rest = self.read_until_end()
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return rest, os.waitstatus_to_exitcode(status)

    def read_until_end(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and select.select([self.fd], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.seen += COLOUR.sub("", chunk.decode("utf-8", "replace")).replace("\r\n", "\n")
        return self.seen


def play_to_the_end(binary):
    game = Game(binary)
    intro = game.read_until(PROMPT)
    assert "I am thinking of a number from 1 to 100." in intro, intro
    game.type("twelve")
    assert game.read_until(PROMPT).strip() == "That is not a whole number."
    game.type("0")
    assert game.read_until(PROMPT).strip() == "Between 1 and 100, please."
    low, high, tries = 1, 100, 0
    for _ in range(7):  # halving 1..100 needs at most 7 guesses
        guess = (low + high) // 2
        game.type(str(guess))
        tries += 1
        hint = game.read_until("\n").strip()
        if hint.startswith("Right!"):
            assert hint == f"Right! {guess} in {tries} tries.", hint
            rest, code = game.end()
            assert rest == "" and code == 0, (rest, code)
            return
        assert hint in ("Higher.", "Lower."), hint
        if hint == "Higher.":
            low = guess + 1
        else:
            high = guess - 1
        assert low <= high, "the hints contradict each other"
        game.read_until(PROMPT)
    raise AssertionError("seven halvings did not find the number")


def give_up(binary):
    game = Game(binary)
    game.read_until(PROMPT)
    game.type("")
    rest, code = game.end()
    assert re.fullmatch(r"Giving up\? It was ([1-9][0-9]?|100)\.\n", rest), rest
    assert code == 0, code


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    for case in (play_to_the_end, give_up):
        try:
            case(binary)
            print(f"ok   {case.__name__}")
        except AssertionError as e:
            print(f"FAIL {case.__name__}: {e}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
