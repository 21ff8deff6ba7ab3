#!/usr/bin/env python3
"""Plays examples/guess.ks on a pseudo-terminal as a person would: types guesses,
reads the hints and closes in on the number by halving the range.

usage: guess.py KESTRIN
"""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "common"))
from pty_child import PtyChild  # noqa: E402

PROMPT = "your guess: "
COLOUR = re.compile(rb"\x1b\[[0-9;]*m")
BINARY = None


class Game:
    def __init__(self, binary):
        self.child = PtyChild([binary, "examples/guess.ks"], cwd=SOURCE,
                              clean=lambda chunk: COLOUR.sub(b"", chunk).replace(b"\r\n", b"\n"))

    def read_until(self, text):
        """What the game printed up to `text` (colour codes removed), consuming both."""
        return self.child.expect(text.encode()).decode("utf-8", "replace")

    def type(self, line):
        self.child.send(line.encode() + b"\r")
        self.read_until(line + "\n")  # the terminal echoes what is typed

    def end(self):
        code = self.child.close()
        return self.child.seen.decode("utf-8", "replace"), code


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


class GuessingGame(unittest.TestCase):
    def test_play_to_the_end(self):
        play_to_the_end(BINARY)

    def test_give_up(self):
        give_up(BINARY)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
