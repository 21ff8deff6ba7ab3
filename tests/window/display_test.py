#!/usr/bin/env python3
"""The pixel window without a display, and when its X server goes away.

    display_test.py KESTRIN [unittest arguments]

The lost-display tests start an Xvfb of their own, so they can kill it under a script
that keeps updating its window.
"""
import glob
import os
import select
import signal
import subprocess
import sys
import time
import unittest

BINARY = None
WAIT_SECONDS = 10  # only a hang gets anywhere near this

# What tells the video system where a screen is. Without XDG_RUNTIME_DIR as well, a
# probe for a Wayland compositor writes a complaint to standard error.
DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR")


def environment(**changes):
    """This process's environment without any display, plus `changes`."""
    env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES}
    env.update(changes)
    return env


class MissingDisplay(unittest.TestCase):
    @unittest.skipIf(glob.glob("/dev/dri/card*"), "a DRM device may show a window on the console")
    def test_window_open_gives_false(self):
        # No X server, no compositor, no driver named: the video system would fall
        # back to a window nobody sees.
        run = subprocess.run([BINARY, "-c", "print(window_open(), window_is_open(), window_update())"],
                             env=environment(), capture_output=True, timeout=WAIT_SECONDS)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"false false false\n", b""))


LOOPING_SCRIPT = """
print("before")
window_open(120, 80, "lost display test")
window_update()
print("open")
while window_update() { }
print("after the loop")
"""


def stop(process):
    if process.poll() is None:
        process.kill()
    process.communicate()


class XServer:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "320x240x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()  # written once the server takes clients
        if not number:
            self.kill()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number

    def kill(self):
        stop(self.process)


def read_until(stream, marker):
    seen = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"no {marker!r} in {seen!r}")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"the script ended before {marker!r}: {seen!r}")
        seen += chunk
    return seen


class LostDisplay(unittest.TestCase):
    def test_run_ends_when_the_x_server_dies(self):
        # The software renderer, and the machine's default one (OpenGL where there is
        # one, with its own threads on the connection).
        for renderer in [dict(SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0"), {}]:
            with self.subTest(renderer=renderer or "default"):
                server = XServer()
                self.addCleanup(server.kill)
                script = subprocess.Popen([BINARY, "-c", LOOPING_SCRIPT], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=environment(DISPLAY=server.display, **renderer))
                self.addCleanup(stop, script)
                printed = read_until(script.stdout, b"open\n")
                server.process.send_signal(signal.SIGKILL)
                try:
                    rest, errors = script.communicate(timeout=WAIT_SECONDS)
                except subprocess.TimeoutExpired:
                    raise AssertionError(f"the script still runs {WAIT_SECONDS} s after the server died") from None
                server.kill()
                self.assertEqual(script.returncode, 1, errors)
                self.assertEqual(printed + rest, b"before\nopen\n")
                self.assertEqual(errors.decode(), f"Error: lost the connection to display {server.display}\n")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
