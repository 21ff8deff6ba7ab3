"""Clients that misbehave: slow, silent, oversized or malformed."""
import random
import socket
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from serve_support import Reader, Server, main, read_response

SCRIPT = """
func h(req) {
  if req["path"] == "/fail" { return no_such_function() }
  return "ok " + req["path"]
}
try { serve(0, h) } catch (e) { print("ended: " + e) }
"""


def peak_memory_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


def responses_until_closed(sock):
    """Every response the server sends before it closes the connection."""
    reader, statuses = Reader(sock), []
    try:
        while not reader.at_end():
            statuses.append(read_response(reader).status)
    except (EOFError, ConnectionResetError):
        pass
    return statuses


def malformed_requests():
    rng = random.Random(16)
    fixed = [
        b"GET\r\n\r\n",
        b"GET / HTTP/9.9\r\n\r\n",
        b" / HTTP/1.1\r\n\r\n",
        b"GET / HTTP/1.1 extra\r\n\r\n",
        b"GET /a b HTTP/1.1\r\n\r\n",
        b"G(T / HTTP/1.1\r\n\r\n",
        b"GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
        b"GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        b"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
        b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
        b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n",
        b"GET / HTTP/1.1\r\nX-Big: " + b"a" * (70 << 10) + b"\r\n\r\n",
        b"GET /" + b"p" * (70 << 10) + b" HTTP/1.1\r\n\r\n",
        b"POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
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
            idle.sendall(b"GET /first HTTP/1.1\r\n\r\n")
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
                s.sendall(b"POST /big HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % size)
                chunk = b"x" * (1 << 20)
                try:
                    for _ in range(size // len(chunk)):
                        s.sendall(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the server may stop reading once it has answered
                self.assertEqual(responses_until_closed(s), [413])
            self.assertEqual(server.get("/after").body, b"ok /after")
            self.assertLess(peak_memory_bytes(server.proc.pid), 128 << 20)

    def test_malformed_requests_are_refused_and_the_server_goes_on(self):
        def send(raw):
            with server.connect() as s:
                try:
                    s.sendall(raw)
                    s.shutdown(socket.SHUT_WR)
                except (BrokenPipeError, ConnectionResetError):
                    return []
                return responses_until_closed(s)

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


if __name__ == "__main__":
    main()
