#!/usr/bin/env python3
"""Ctrl-C in the interactive shell, through a pseudo-terminal: it stops the running
line with "Kesildi" and shows a new prompt, and at the prompt it drops the half-typed
line, also after a line that put the terminal into raw mode. A script run with -c still ends on Ctrl-C with the signal (exit code 130 in a
shell).

usage: shell_interrupt.py KESTRIN
"""
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pty_child import PtyChild  # noqa: E402

PROMPT = b"kestrin> "


def shell_case(binary):
    sh = PtyChild([binary])
    sh.expect(PROMPT)
    sh.send(b"let i = 0; loop { i = i + 1 }\r")
    time.sleep(0.5)
    sh.send(b"\x03")
    sh.expect(b"Error: Kesildi")
    sh.expect(PROMPT)
    # A catch block does not keep Ctrl-C from ending the line.
    sh.send(b"loop { try { loop { } } catch (e) { } }\r")
    time.sleep(0.5)
    sh.send(b"\x03")
    sh.expect(b"Error: Kesildi")
    sh.expect(PROMPT)
    sh.send(b"sleep(60000)\r")
    time.sleep(0.5)
    sh.send(b"\x03")
    sh.expect(b"Error: Kesildi")
    sh.expect(PROMPT)
    # A request to a server that never answers.
    with socket.create_server(("127.0.0.1", 0)) as silent:
        sh.send(b'loop { http_get("http://127.0.0.1:%d/") }\r' % silent.getsockname()[1])
        time.sleep(0.5)
        sh.send(b"\x03")
        sh.expect(b"Error: Kesildi")
        sh.expect(PROMPT)
    # A serve waiting for requests stops too, and its port is closed again.
    sh.send(b'func h(r) { return "x" } serve(0, h)\r')
    sh.expect(b"http://localhost:")
    port = int(sh.expect(b"\r\n"))
    sh.send(b"\x03")
    sh.expect(b"Error: Kesildi")
    sh.expect(PROMPT)
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        raise AssertionError("the port still accepts connections")
    except ConnectionRefusedError:
        pass
    # At the prompt the half-typed line goes.
    sh.send(b"print(\"half")
    time.sleep(0.3)
    sh.send(b"\x03")
    sh.expect(PROMPT)
    sh.send(b"print(6 * 7)\r")
    between = sh.expect(PROMPT)
    assert b"42" in between and b"half" not in between.split(b"print(6 * 7)")[-1], between
    sh.send(b"exit\r")
    sh.expect(b"Goodbye!")
    code = sh.close()
    assert code == 0, code


def after_raw_mode_case(binary):
    # Raw mode's signal handling leaves the shell's own Ctrl-C alone: after a line that
    # read a key, Ctrl-C at the prompt still only drops the line.
    sh = PtyChild([binary])
    sh.expect(PROMPT)
    sh.send(b"print(key())\r")
    sh.expect(PROMPT)
    sh.send(b"\x03")
    sh.expect(PROMPT)
    sh.send(b"print(6 * 7)\r")
    assert b"42" in sh.expect(PROMPT)
    sh.send(b"exit\r")
    sh.expect(b"Goodbye!")
    code = sh.close()
    assert code == 0, code


def script_case(binary):
    child = subprocess.Popen([binary, "-c", "loop { }"], stdin=subprocess.DEVNULL)
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    code = child.wait(timeout=10)
    assert code == -signal.SIGINT, code  # ended by the signal: 130 in a shell


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = 0
    for case in (shell_case, after_raw_mode_case, script_case):
        try:
            case(binary)
            print(f"ok   {case.__name__}")
        except AssertionError as e:
            print(f"FAIL {case.__name__}: {e}")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
