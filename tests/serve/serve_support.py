"""Shared fixture of the serve tests: runs a script that calls serve(0, ...) through
the real executable, reads the port from its start line and talks raw HTTP to it.

Each test module is run as `python3 test_X.py KESTRIN_BINARY`."""
import os
import re
import resource
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

KESTRIN = None
START = re.compile(rb"^Kestrin web sunucusu calisiyor -> http://localhost:(\d+)\n$")


def main():
    global KESTRIN
    KESTRIN = sys.argv.pop(1)
    unittest.main(verbosity=1)


def sanitized():
    """Whether the executable is built with AddressSanitizer, which reserves terabytes
    of address space and so cannot run under an address-space limit."""
    with open(KESTRIN, "rb") as f:
        return b"__asan_init" in f.read()


def memory_bytes(pid, field):
    """A figure of /proc/PID/status: VmHWM (the peak), VmSize, or RssAnon (resident now,
    files' pages left out)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no {field}")


class Server:
    """One `kestrin` process running `script`, with `env` added to the environment and
    `address_space` (bytes) as its limit when given; use it as a context manager."""

    def __init__(self, script, args=(), env=None, address_space=None):
        self.dir = tempfile.TemporaryDirectory()
        path = os.path.join(self.dir.name, "server.ks")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

        self.proc = subprocess.Popen([KESTRIN, path, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                     env={**os.environ, **(env or {})},
                                     preexec_fn=limit if address_space else None)
        self.port = self.read_start_line()

    def read_line(self, timeout=10):
        """One line of the server's standard output (b"" at its end)."""
        line = b""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError(f"no line from the server in {timeout} s; so far {line!r}")
            byte = os.read(fd, 1)
            if not byte:
                return line
            line += byte
        return line

    def read_start_line(self):
        line = self.read_line(timeout=60)  # a script may build large values first, on a busy machine
        m = START.match(line)
        if not m:
            self.proc.kill()
            _, err = self.proc.communicate()
            self.dir.cleanup()
            raise AssertionError(f"unexpected start line {line!r}; stderr: {err!r}")
        return int(m.group(1))

    def connect(self, timeout=10):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def exchange(self, raw, timeout=10, **reading):
        """Sends raw request bytes on a new connection and reads one response (`reading`:
        as read_response takes them)."""
        with self.connect(timeout) as s:
            s.sendall(raw)
            return read_response(Reader(s), **reading)

    def get(self, target, method="GET", body=b"", headers="", **reading):
        raw = (f"{method} {target} HTTP/1.1\r\nHost: t\r\nContent-Length: {len(body)}\r\n{headers}\r\n"
               .encode() + body)
        return self.exchange(raw, **reading)

    def finish(self, timeout=10):
        """Waits for the process to end; returns (exit code, stdout rest, stderr)."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise AssertionError(f"server did not end within {timeout} s")
        return self.proc.returncode, out.decode(), err.decode()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()
        self.dir.cleanup()


class Reader:
    """Buffered reading of a socket."""

    def __init__(self, sock):
        self.sock, self.buf = sock, b""

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("connection closed")
        self.buf += chunk

    def until(self, marker):
        while marker not in self.buf:
            self.fill()
        i = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:i], self.buf[i:]
        return out

    def exactly(self, n):
        while len(self.buf) < n:
            self.fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def at_end(self):
        """True when the peer has closed the connection (after anything buffered)."""
        if self.buf:
            return False
        try:
            self.buf = self.sock.recv(65536)
        except ConnectionResetError:
            return True
        return self.buf == b""


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def __repr__(self):
        return f"Response({self.status}, {self.headers}, {self.body!r})"


def read_response(reader, head_request=False):
    """One response, which must start right where the last one ended."""
    head = reader.until(b"\r\n\r\n").decode("latin-1")
    lines = head.split("\r\n")
    line = re.fullmatch(r"HTTP/1\.1 (\d{3}) [\t -~]*", lines[0])
    if not line:
        shown = lines[0] if len(lines[0]) <= 100 else f"{lines[0][:50]}...{lines[0][-50:]}"
        raise AssertionError(f"not a status line: {shown!r}")
    status = int(line.group(1))
    headers = {}
    for line in lines[1:]:
        if line:
            name, _, value = line.partition(":")
            if name.lower() in headers:
                headers[name.lower()] += "," + value.strip()
            else:
                headers[name.lower()] = value.strip()
    size = 0 if head_request else int(headers.get("content-length", "0"))
    return Response(status, headers, reader.exactly(size))


def bytes_until_closed(sock):
    data = b""
    while chunk := sock.recv(65536):
        data += chunk
    return data


def responses_until_closed(sock):
    """Every response the server sends before it closes the connection."""
    reader, responses = Reader(sock), []
    try:
        while not reader.at_end():
            responses.append(read_response(reader))
    except (EOFError, ConnectionResetError):
        pass
    return responses
