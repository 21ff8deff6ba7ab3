#!/usr/bin/env python3
"""The interactive shell after a line that took the terminal, on a pseudo-terminal:
raw mode and the game screen live on from line to line, yet each line is typed with
the terminal's own settings, so it echoes and ends at Enter.

usage: shell_terminal.py KESTRIN
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pty_child import PtyChild  # noqa: E402

PROMPT = b"kestrin> "
LEAVE_SCREEN = b"\x1b[?1049l"


def main():
    sh = PtyChild([sys.argv[1]])
    sh.expect(PROMPT)
    # key() enters raw mode; the next line must still end at Enter (a carriage return).
    sh.send(b"key()\r")
    sh.expect(PROMPT)
    sh.send(b'print("after key")\r')
    sh.expect(b"after key\r\n", timeout=5)
    sh.expect(PROMPT)
    # key() in the next line still reads keys in raw mode: "z" typed ahead of it is
    # taken as a key, not as the start of a line.
    sh.send(b'let k = "" while k == "" { k = key() sleep(10) } print("key", k)\r')
    sh.send(b"z")
    sh.expect(b"key z\r\n", timeout=5)
    sh.expect(PROMPT)
    # On the game screen too, and game_end() can then be typed to leave it.
    sh.send(b"game_init() print(1 / 0)\r")
    sh.expect(b"Error: ")
    sh.expect(PROMPT)
    sh.send(b"game_end()\r")
    sh.expect(LEAVE_SCREEN, timeout=5)
    sh.expect(PROMPT)
    sh.send(b"exit\r")
    sh.expect(b"Goodbye!")
    code = sh.close()
    if code != 0:
        raise AssertionError(f"exit code {code}")
    print("ok")


if __name__ == "__main__":
    main()
