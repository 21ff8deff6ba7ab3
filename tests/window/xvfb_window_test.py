#!/usr/bin/env python3
"""Pixel window tests against a real X server (run under `xvfb-run -a`).

  xvfb_window_test.py KESTRIN CASE [EXAMPLE [SCREENSHOT.png]]

Each case starts the interpreter on a small script, finds its window on the X server
by title, and then looks at the server's pixels (XGetImage), moves the pointer, holds
keys (XTest), closes the window the way a window manager would, or interrupts the
process. The script and the driver take turns over stdin and stdout: the script prints
a line when it has done a step and waits for a line before the next one.

Cases: pattern, pointer, keys, close, sigint, example.
"""
import ctypes
import os
import queue
import signal
import struct
import subprocess
import sys
import threading
import time
import zlib

WAIT_SECONDS = 5.0

# ---------------------------------------------------------------------------------
# Xlib and XTest through ctypes.

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XImage(ctypes.Structure):
    pass


class XImageFuncs(ctypes.Structure):
    _fields_ = [
        ("create_image", ctypes.c_void_p),
        ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))),
        ("rest", ctypes.c_void_p * 4),
    ]


XImage._fields_ = [
    ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
    ("data", ctypes.c_void_p),
    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
    ("bits_per_pixel", ctypes.c_int),
    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ("obdata", ctypes.c_void_p),
    ("f", XImageFuncs),
]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom), ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def load_x11():
    x = ctypes.CDLL("libX11.so.6")
    sigs = {
        "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
        "XDefaultRootWindow": (Window, [ctypes.c_void_p]),
        "XQueryTree": (ctypes.c_int, [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                                      ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]),
        "XFetchName": (ctypes.c_int, [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]),
        "XGetGeometry": (ctypes.c_int, [ctypes.c_void_p, Window, ctypes.POINTER(Window)] +
                         [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4),
        "XTranslateCoordinates": (ctypes.c_int, [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(Window)]),
        "XGetImage": (ctypes.POINTER(XImage), [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]),
        "XSetInputFocus": (ctypes.c_int, [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]),
        "XInternAtom": (Atom, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        "XSendEvent": (ctypes.c_int, [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                                      ctypes.POINTER(XEvent)]),
        "XStringToKeysym": (ctypes.c_ulong, [ctypes.c_char_p]),
        "XKeysymToKeycode": (ctypes.c_ubyte, [ctypes.c_void_p, ctypes.c_ulong]),
        "XSync": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        "XFree": (ctypes.c_int, [ctypes.c_void_p]),
    }
    for name, (res, args) in sigs.items():
        fn = getattr(x, name)
        fn.restype, fn.argtypes = res, args
    return x


X = load_x11()
XTST = ctypes.CDLL("libXtst.so.6")
XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
CLIENT_MESSAGE = 33
REVERT_TO_PARENT = 2


class Display:
    def __init__(self):
        self.dpy = X.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("cannot open the X display " + os.environ.get("DISPLAY", "(unset)"))
        self.root = X.XDefaultRootWindow(self.dpy)

    def top_windows(self):
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not X.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            X.XFree(children)
        return found

    def title(self, window):
        name = ctypes.c_char_p()
        if not X.XFetchName(self.dpy, window, ctypes.byref(name)) or not name.value:
            return None
        text = name.value.decode(errors="replace")
        X.XFree(ctypes.cast(name, ctypes.c_void_p))
        return text

    def find_window(self, title):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            for w in self.top_windows():
                if self.title(w) == title:
                    return w
            time.sleep(0.05)
        raise AssertionError(f"no window titled {title!r} within {WAIT_SECONDS} s")

    def geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        root = Window()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        X.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                       ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), Window()
        X.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(sx), ctypes.byref(sy),
                                ctypes.byref(child))
        return sx.value, sy.value, w.value, h.value

    def pixels(self, window, width, height):
        """The window's pixels as rows of 0xRRGGBB values."""
        image = X.XGetImage(self.dpy, window, 0, 0, width, height, ALL_PLANES, ZPIXMAP)
        if not image:
            raise AssertionError("XGetImage failed")
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:
                raise AssertionError(f"unexpected image layout: {im.bits_per_pixel} bpp, order {im.byte_order}")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            rows = []
            for y in range(im.height):
                line = raw[y * im.bytes_per_line: y * im.bytes_per_line + 4 * im.width]
                rows.append([v & 0xFFFFFF for v in struct.unpack(f"<{im.width}I", line)])
            return rows
        finally:
            image.contents.f.destroy_image(image)

    def move_pointer(self, x, y):
        # As a real mouse moves it: a plain warp sends no raw motion, and the video
        # system reads the pointer again only after raw motion.
        XTST.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        X.XSync(self.dpy, 0)

    def focus(self, window):
        X.XSetInputFocus(self.dpy, window, REVERT_TO_PARENT, 0)
        X.XSync(self.dpy, 0)

    def key(self, name, down):
        code = X.XKeysymToKeycode(self.dpy, X.XStringToKeysym(name.encode()))
        if not code:
            raise AssertionError(f"no key code for {name}")
        XTST.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        X.XSync(self.dpy, 0)

    def request_close(self, window):
        """What a window manager sends when the user closes a window."""
        event = XEvent()
        msg = event.xclient
        msg.type = CLIENT_MESSAGE
        msg.window = window
        msg.message_type = X.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        msg.format = 32
        msg.data[0] = X.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        msg.data[1] = 0
        X.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        X.XSync(self.dpy, 0)


# ---------------------------------------------------------------------------------
# The interpreter as a child process.

class Script:
    def __init__(self, kestrin, args):
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        # The software renderer, and no probe of the OpenGL driver for the window's
        # surface either: the tests must not depend on what OpenGL the machine has.
        env["SDL_RENDER_DRIVER"] = "software"
        env["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
        self.proc = subprocess.Popen(
            [kestrin] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=env, text=True, bufsize=1,
            # A shell may start tests with Ctrl-C ignored, which the child would inherit.
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, want):
        got = self.next_line()
        if got != want:
            raise AssertionError(f"script printed {got!r}, expected {want!r}")

    def next_line(self):
        try:
            line = self.lines.get(timeout=WAIT_SECONDS)
        except queue.Empty:
            raise AssertionError(f"no line from the script within {WAIT_SECONDS} s")
        if line is None:
            raise AssertionError("the script ended: " + self.proc.stderr.read())
        return line

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def ask(self, line):
        self.send(line)
        return self.next_line()

    def wait(self):
        try:
            return self.proc.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the script did not end within {WAIT_SECONDS} s")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def poll_pixels(display, window, width, height, check):
    """Reads the window's pixels until `check(rows)` holds or the time is up."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        rows = display.pixels(window, width, height)
        problem = check(rows)
        if problem is None:
            return rows
        if time.monotonic() > deadline:
            raise AssertionError(problem)
        time.sleep(0.05)


# ---------------------------------------------------------------------------------
# The cases.

KEEP_SHOWING = "while window_update() { }\n"


def case_pattern(kestrin, display):
    # The default window: 640 × 480, titled Kestrin. The rectangle's colour has a top
    # byte, which must not count as transparency.
    script = Script(kestrin, ["-c", 'window_open()\n'
                                    'fill("blue")\n'
                                    'rect(-20, -20, 120, 70, 0x7F00FF00)\n'
                                    'pixel(639, 479, "yellow")\n'
                                    'print("drawn")\n' + KEEP_SHOWING])
    try:
        script.expect("drawn")
        window = display.find_window("Kestrin")
        _, _, width, height = display.geometry(window)
        assert (width, height) == (640, 480), (width, height)
        want = {(0, 0): 0x00FF00, (99, 49): 0x00FF00, (100, 49): 0x0000FF, (99, 50): 0x0000FF,
                (320, 240): 0x0000FF, (638, 479): 0x0000FF, (639, 479): 0xFFFF00}

        def check(rows):
            for (x, y), rgb in want.items():
                if rows[y][x] != rgb:
                    return f"pixel ({x}, {y}) is {rows[y][x]:06x}, expected {rgb:06x}"
            return None

        poll_pixels(display, window, width, height, check)
    finally:
        script.stop()


STEP_LOOP = ('window_update()\n'
             'print("open")\n'
             'while input() == "step" {\n'
             '    let before = BEFORE\n'
             '    window_update()\n'
             '    window_update()\n'
             '    print(AFTER)\n'
             '}\n')


def step_loop(before, after):
    """A script tail that, for each line "step", reads `before`, updates twice and prints
    `before` and `after`."""
    return STEP_LOOP.replace("BEFORE", before).replace("AFTER", after)


def case_pointer(kestrin, display):
    script = Script(kestrin, ["-c", 'window_open(200, 100, "pointer test")\n' +
                              step_loop("0", "window_mouse()")])
    try:
        script.expect("open")
        window = display.find_window("pointer test")
        wx, wy, _, _ = display.geometry(window)
        assert wx > 50 and wy > 50, "the window should not touch the screen's edge"
        for dx, dy, want in [(50, 20, "[50, 20]"),       # inside
                             (-30, 140, "[0, 99]"),      # left of and below the window
                             (250, -10, "[199, 0]"),     # right of and above it
                             (0, 0, "[0, 0]")]:
            display.move_pointer(wx + dx, wy + dy)
            got = script.ask("step")
            assert got == want, f"pointer at offset ({dx}, {dy}): window_mouse() is {got}, expected {want}"
    finally:
        script.stop()


def case_keys(kestrin, display):
    keys = 'window_key("q"), window_key("a"), window_key("A"), window_key("esc")'
    script = Script(kestrin, ["-c", 'window_open(200, 100, "key test")\n' +
                              step_loop('window_key("q")', 'before, ' + keys)])
    try:
        script.expect("open")
        window = display.find_window("key test")
        display.focus(window)
        display.key("q", True)
        display.key("a", True)
        # Keys pressed between updates are seen only after the next one.
        got = script.ask("step")
        assert got == "false true true false false", got
        display.key("q", False)
        got = script.ask("step")
        assert got == "true false true false false", got
        display.key("a", False)
        got = script.ask("step")
        assert got == "false false false false false", got
    finally:
        display.key("q", False)
        display.key("a", False)
        script.stop()


def case_close(kestrin, display):
    script = Script(kestrin, ["-c", 'window_open(120, 80, "close test")\n'
                                    'window_update()\n'
                                    'print("open")\n'
                                    'input()\n'
                                    'let before = window_is_open()\n'
                                    'print(before, window_update(), window_is_open())\n'
                                    'fill("red")\n'
                                    'print(window_update(), window_close(), window_is_open())\n'])
    try:
        script.expect("open")
        window = display.find_window("close test")
        display.request_close(window)
        script.send("go")
        script.expect("true false false")
        script.expect("false null false")
        assert script.wait() == 0
    finally:
        script.stop()


def case_sigint(kestrin, display):
    script = Script(kestrin, ["-c", 'window_open(120, 80, "interrupt test")\n'
                                    'window_update()\n'
                                    'print("open")\n' + KEEP_SHOWING])
    try:
        script.expect("open")
        display.find_window("interrupt test")
        script.proc.send_signal(signal.SIGINT)
        code = script.wait()
        assert code == -signal.SIGINT, f"exit status {code}, expected death by SIGINT"
    finally:
        script.stop()


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(struct.pack(">I", v)[1:] for v in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def not_blank(rows):
    counts = {}
    for row in rows:
        for v in row:
            counts[v] = counts.get(v, 0) + 1
    total = len(rows) * len(rows[0])
    if len(counts) < 16:
        return f"only {len(counts)} colours on screen"
    if max(counts.values()) > total // 2:
        return "one colour covers more than half of the window"
    return None


def case_example(kestrin, display, example, screenshot=None):
    script = Script(kestrin, [example])
    try:
        window = display.find_window("Kestrin plasma")
        _, _, width, height = display.geometry(window)
        first = poll_pixels(display, window, width, height, not_blank)
        if screenshot:
            write_png(screenshot, first)
        poll_pixels(display, window, width, height,
                    lambda rows: None if rows != first else "the pattern does not move")
        display.focus(window)
        display.key("q", True)
        code = script.wait()
        assert code == 0, f"exit status {code}: {script.proc.stderr.read()}"
    finally:
        display.key("q", False)
        script.stop()


CASES = {"pattern": case_pattern, "pointer": case_pointer, "keys": case_keys, "close": case_close,
         "sigint": case_sigint, "example": case_example}


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in CASES:
        sys.exit(__doc__)
    kestrin, case = sys.argv[1], sys.argv[2]
    try:
        CASES[case](kestrin, Display(), *sys.argv[3:])
    except AssertionError as e:
        sys.exit(f"{case}: {e}")
    print(f"{case}: ok")


if __name__ == "__main__":
    main()
