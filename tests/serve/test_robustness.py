"""Clients that misbehave: slow, silent, oversized or malformed."""
import os
import random
import socket
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from serve_support import Reader, Server, main, memory_bytes, read_response, responses_until_closed

SCRIPT = """
func h(req) {
  if req["path"] == "/fail" { return no_such_function() }
  return "ok " + req["path"]
}
try { serve(0, h) } catch (e) { print("ended: " + e) }
"""


def open_sockets(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except FileNotFoundError:
            pass  # closed meanwhile
    return count


def held_memory(pid, bound, patience=4):
    """The server's resident memory that is not a file's, once it is below `bound` or
    `patience` seconds have passed: a worker may be slow to finish a write under load."""
    give_up = time.monotonic() + patience
    while memory_bytes(pid, "RssAnon") >= bound and time.monotonic() < give_up:
        time.sleep(0.05)
    return memory_bytes(pid, "RssAnon")


def connections_left(pid, patience=4):
    """The connections the server still has open, once they are down to none or
    `patience` seconds have passed: time for a busy machine, yet less than the 5 s a
    deadline would hold a connection."""
    give_up = time.monotonic() + patience
    while open_sockets(pid) > 1 and time.monotonic() < give_up:  # 1: the listening socket
        time.sleep(0.05)
    return open_sockets(pid) - 1


HANGUP = """
let mib = "0123456789abcdef"
while len(mib) < 1048576 { mib = mib + mib }
let big = ""
loop i in 0..16 { big = big + mib }
func h(req) {
  if req["path"] == "/big" { return big }
  if req["path"] == "/slow" { sleep(200) }
  return "ok"
}
serve(0, h)
"""


def download(server, limit=None):
    """Reads the head and `limit` bytes of /big's body (None: all of it); the connection
    stays open."""
    s = server.connect(timeout=90)  # the server copies each response: slow under load
    s.sendall(b"GET /big HTTP/1.1\r\nHost: t\r\n\r\n")
    reader = Reader(s)
    head = reader.until(b"\r\n\r\n").decode()
    left = int(head.split("Content-Length: ")[1].split("\r\n")[0]) - len(reader.buf)
    if limit is not None:
        left = min(left, limit)
    while left > 0:
        chunk = s.recv(min(left, 1 << 20))
        if not chunk:
            raise EOFError("connection closed")
        left -= len(chunk)
    return s


class Keeper:
    """Connections held open after their download: each begins a next request whose
    body comes one byte a second, so no deadline of the server ends it however long a
    round of downloads takes on a busy machine."""

    def __init__(self):
        self.sockets, self.lock, self.done = [], threading.Lock(), threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def download_and_keep(self, server):
        s = download(server)
        s.sendall(b"POST /next HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\nx")
        with self.lock:
            self.sockets.append(s)

    def run(self):
        while not self.done.wait(1):
            with self.lock:
                for s in self.sockets:
                    s.send(b"x")

    def close(self):
        self.done.set()
        self.thread.join()
        for s in self.sockets:
            s.close()


def statuses_until_closed(sock):
    return [r.status for r in responses_until_closed(sock)]


def malformed_requests():
    rng = random.Random(16)
    fixed = [
        b"GET\r\n\r\n",
        b"GET / HTTP/9.9\r\n\r\n",
        b" / HTTP/1.1\r\n\r\n",
        b"GET / HTTP/1.1 extra\r\n\r\n",
        b"GET /a b HTTP/1.1\r\n\r\n",
        b"G(T / HTTP/1.1\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: t\r\nNo colon here\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        b"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n",
        b"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
        b"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
        b"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n",
        b"GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + b"a" * (70 << 10) + b"\r\n\r\n",
        b"GET /" + b"p" * (70 << 10) + b" HTTP/1.1\r\nHost: t\r\n\r\n",
        b"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 99999999999\r\n\r\n",
    ]
    out = []
    for i in range(1000):
        if i % 2 == 0:
            out.append(fixed[(i // 2) % len(fixed)])
        else:
            out.append(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300))))
    return out


class Robustness(unittest.TestCase):
    def test_slow_head_does_not_delay_others_and_serve_ends_promptly(self):
        with Server(SCRIPT) as server:
            idle = server.connect()
            idle.sendall(b"GET /first HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual(read_response(Reader(idle)).body, b"ok /first")
            slow = server.connect()
            stop = threading.Event()

            def dribble():
                for byte in b"GET /slow HTTP/1.1\r\nHost: t\r\n":
                    if stop.wait(0.2):
                        return
                    slow.send(bytes([byte]))

            dribbler = threading.Thread(target=dribble)
            dribbler.start()
            try:
                started = time.monotonic()
                for i in range(20):
                    self.assertEqual(server.get(f"/{i}").body, f"ok /{i}".encode())
                self.assertLess(time.monotonic() - started, 2.0, "other clients were held up")

                started = time.monotonic()
                self.assertEqual(server.get("/fail").status, 500)
                code, out, _ = server.finish(timeout=10)
                took = time.monotonic() - started
            finally:
                stop.set()
                dribbler.join()
            self.assertEqual((code, out), (0, "ended: Tanımsız fonksiyon: no_such_function\n"))
            # The head and keep-alive deadlines are 10 s and 5 s; serve must not wait for them.
            self.assertLess(took, 3.0)
            for s in (idle, slow):
                self.assertTrue(Reader(s).at_end())
                s.close()

    def test_oversized_body_is_refused_with_bounded_memory(self):
        with Server(SCRIPT) as server:
            size = 100 << 20
            with server.connect(timeout=30) as s:
                s.sendall(b"POST /big HTTP/1.1\r\nHost: t\r\nContent-Length: %d\r\n\r\n" % size)
                chunk = b"x" * (1 << 20)
                try:
                    for _ in range(size // len(chunk)):
                        s.sendall(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the server may stop reading once it has answered
                self.assertEqual(statuses_until_closed(s), [413])
            self.assertEqual(server.get("/after").body, b"ok /after")
            self.assertLess(memory_bytes(server.proc.pid, "VmHWM"), 128 << 20)

    def test_request_parts_beyond_their_bounds_are_refused_with_bounded_memory(self):
        chunked = b"POST /chunked HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        cases = [
            # Fields longer than the HTTP library holds, in the trailer section
            ("trailer value", chunked + b"0\r\nX: " + b"a" * 65534 + b"\r\n\r\n", 431),
            ("trailer name", chunked + b"0\r\n" + b"n" * 70000 + b": v\r\n\r\n", 431),
            # 8 MiB of trailer fields, 32 MiB of one chunk line
            ("many trailers", chunked + b"0\r\n" + b"T: %s\r\n" % (b"v" * 1020) * 8192 + b"\r\n", 431),
            ("chunk extension", chunked + b"5;a=" + b"x" * (32 << 20) + b"\r\nhello\r\n0\r\n\r\n", 400),
            ("within the bounds", chunked + b"5;a=b\r\nhello\r\n0\r\nT: v\r\n\r\n", 200),
        ]
        with Server(SCRIPT) as server:
            self.assertEqual(server.get("/before").body, b"ok /before")
            peak_before = memory_bytes(server.proc.pid, "VmHWM")
            for name, raw, status in cases:
                with self.subTest(name), server.connect(timeout=30) as s:
                    try:
                        s.sendall(raw)
                        s.shutdown(socket.SHUT_WR)
                    except (BrokenPipeError, ConnectionResetError):
                        pass  # the server may stop reading once it has answered
                    self.assertEqual(statuses_until_closed(s), [status])
                    self.assertEqual(server.get("/after").body, b"ok /after")
            # Neither flood is held: 32 MiB of chunk line would be, and a whole one 300 MiB.
            self.assertLess(memory_bytes(server.proc.pid, "VmHWM") - peak_before, 16 << 20)

    def test_malformed_requests_are_refused_and_the_server_goes_on(self):
        def send(raw):
            with server.connect() as s:
                try:
                    s.sendall(raw)
                    s.shutdown(socket.SHUT_WR)
                except (BrokenPipeError, ConnectionResetError):
                    return []
                return statuses_until_closed(s)

        with Server(SCRIPT) as server:
            requests = malformed_requests()
            with ThreadPoolExecutor(8) as pool:
                results = list(pool.map(send, requests))
            for raw, statuses in zip(requests, results):
                self.assertIn(statuses, [[], [400], [413], [431]], raw[:80])
            fixed = results[0:30:2]
            self.assertEqual([s for s in fixed if s == [431]], [[431], [431]], "the two oversized heads")
            self.assertIn([413], fixed)
            for i in range(20):
                self.assertEqual(server.get(f"/ok{i}").body, f"ok /ok{i}".encode())

    def test_responses_are_released_once_written_and_connections_once_the_client_goes(self):
        # Resident memory is to follow the buffers the server holds, not what the
        # allocator keeps for later: every block of 1 MiB or more gets a mapping of its
        # own, unmapped when it is freed. The sanitizer's allocator does that anyway, but
        # its quarantine keeps up to 256 MiB of freed blocks on purpose.
        env = {"GLIBC_TUNABLES": ":".join(filter(None, [os.environ.get("GLIBC_TUNABLES"),
                                                       "glibc.malloc.mmap_threshold=1048576"])),
               "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=8"]))}
        with Server(HANGUP, env=env) as server:
            self.assertEqual(server.get("/").body, b"ok")
            pid = server.proc.pid
            # Clients that shut their sending side while the handler runs still get the
            # answer, on a connection that is then closed, whether it would stay or not.
            for request in [b"GET /slow HTTP/1.1\r\nHost: t\r\n\r\n",
                            b"GET /slow HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
                            b"GET /slow HTTP/1.0\r\n\r\n"]:
                with server.connect() as s:
                    s.sendall(request)
                    time.sleep(0.05)
                    s.shutdown(socket.SHUT_WR)
                    self.assertEqual([r.body for r in responses_until_closed(s)], [b"ok"])
            self.assertEqual(connections_left(pid), 0, "half-closed clients")
            idle = memory_bytes(pid, "RssAnon")
            # Fewer than four of the 16 MiB responses may still be held; all 20 would
            # hold 320 MiB.
            bound = idle + (64 << 20)

            # 20 whole downloads; while the connections stay open, the responses are out
            # and gone. Then the clients hang up, and 20 more after the first 4 MiB.
            keeper = Keeper()
            try:
                with ThreadPoolExecutor(20) as pool:
                    list(pool.map(lambda _: keeper.download_and_keep(server), range(20)))
                self.assertEqual(open_sockets(pid) - 1, 20, "kept connections before measuring")
                held = held_memory(pid, bound)
                self.assertEqual(open_sockets(pid) - 1, 20, "kept connections while measuring")
                self.assertLess(held, bound, "kept connections")
            finally:
                keeper.close()
            self.check_all_released(pid, bound, "hung up after the whole body")
            with ThreadPoolExecutor(20) as pool:
                list(pool.map(lambda _: download(server, 4 << 20).close(), range(20)))
            self.check_all_released(pid, bound, "hung up after 4 MiB")

    def check_all_released(self, pid, bound, what):
        # The server closes the connections as soon as it sees the clients go; a
        # deadline would hold them 5 s and more after their last byte.
        self.assertEqual(connections_left(pid), 0, what)
        self.assertLess(held_memory(pid, bound), bound, what)


if __name__ == "__main__":
    main()
