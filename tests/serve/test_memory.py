"""What clients can make the server hold: the peak of its resident memory (VmHWM)
against the bounds the reference states, whatever they send and however they cut it,
and what it still holds once they are gone."""
import os
import resource
import select
import socket
import subprocess
import threading
import time
import unittest

import serve_support
from serve_support import Reader, Server, main, memory_bytes, read_response, sanitized

MIB = 1 << 20
BUDGET = 256 * MIB  # of buffered request bytes
BOUND = BUDGET + 64 * MIB  # of the server's memory above its idle size
BODY = 64 * MIB  # the largest body

SCRIPT = 'func h(req) { return str(len(req["body"])) }\nserve(0, h)\n'


# The sanitizer's allocator keeps up to 256 MiB of freed blocks on purpose; a few MiB
# still catch a use after free, and leave the figures about the server's own memory.
QUARANTINE = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=8"]))}


def start(**options):
    """A server that has answered a request on each of its worker threads (which then
    have their allocator's arenas), and its resident memory then."""
    server = Server(SCRIPT, env=QUARANTINE, **options)
    for _ in range(3):
        assert server.get("/").status == 200
    return server, memory_bytes(server.proc.pid, "VmHWM"), memory_bytes(server.proc.pid, "RssAnon")


def answered(sock):
    return bool(select.select([sock], [], [], 0)[0])


def first_status(sock):
    """The status of the first response on `sock`, or None when it closes without one."""
    try:
        return read_response(Reader(sock)).status
    except (EOFError, ConnectionResetError):
        return None


def send_until_answered(sock, parts, pause=0.0):
    """Sends the byte strings of `parts` until the server answers or stops reading; the
    status of its answer."""
    for part in parts:
        if answered(sock):
            break
        try:
            sock.sendall(part)
        except (BrokenPipeError, ConnectionResetError):
            break
        if pause:
            time.sleep(pause)
    return first_status(sock)


def declared_body(size):
    yield b"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: %d\r\n\r\n" % size
    piece = b"b" * MIB
    for _ in range(size // MIB):
        yield piece


def chunked_body(size):
    yield b"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
    piece = b"%x\r\n%s\r\n" % (MIB, b"c" * MIB)
    for _ in range(size // MIB):
        yield piece
    yield b"0\r\n\r\n"


def in_pieces(data, size):
    return (data[i:i + size] for i in range(0, len(data), size))


def settled_anon(pid, bound, patience=5):
    """The server's anonymous resident memory once it is below `bound` or `patience`
    seconds have passed: the last connections close a moment after their clients."""
    give_up = time.monotonic() + patience
    while memory_bytes(pid, "RssAnon") >= bound and time.monotonic() < give_up:
        time.sleep(0.05)
    return memory_bytes(pid, "RssAnon")


def head_with_fields(count, value_size, declared=10):
    fields = b"".join(b"f%d: %s\r\n" % (i, b"v" * value_size) for i in range(count))
    return b"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: %d\r\n%s\r\n" % (declared, fields)


class Memory(unittest.TestCase):
    def test_a_huge_head_is_refused_however_it_is_cut(self):
        # 8 MB of empty fields in pieces of 8000 bytes; a request line 3 bytes longer
        # moves every cut within the field lines.
        for path in [b"/", b"/abc"]:
            with self.subTest(path=path):
                server, idle, _ = start()
                with server:
                    head = b"GET " + path + b" HTTP/1.1\r\nHost: a\r\n" + b"a:\r\n" * 2000000 + b"\r\n"
                    with server.connect(timeout=30) as s:
                        self.assertEqual(send_until_answered(s, in_pieces(head, 8000), pause=0.001), 431)
                    self.assertLess(memory_bytes(server.proc.pid, "VmHWM") - idle, 16 * MIB)
                    self.assertEqual(server.get("/after").status, 200)

    def test_declared_bodies_take_no_memory_before_they_come(self):
        # Under a memory limit a hundred clients declare 64 MiB bodies and send a byte:
        # those that fit in the budget wait for the rest, the others are answered 503,
        # and no request ends the run.
        limit = None if sanitized() else 2000000 * 1024
        server, idle, _ = start(address_space=limit)
        with server:
            mapped = memory_bytes(server.proc.pid, "VmSize")
            sockets = [server.connect(timeout=30) for _ in range(100)]
            try:
                for s in sockets:
                    s.sendall(b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: %d\r\n\r\nx" % BODY)
                give_up = time.monotonic() + 20
                while sum(map(answered, sockets)) < 96 and time.monotonic() < give_up:
                    time.sleep(0.05)
                waiting = [s for s in sockets if not answered(s)]
                self.assertLessEqual(len(waiting), BUDGET // BODY, "bodies admitted beyond the budget")
                self.assertEqual({first_status(s) for s in sockets if s not in waiting}, {503})
                self.assertEqual(server.get("/alive").status, 200)
                self.assertLess(memory_bytes(server.proc.pid, "VmHWM") - idle, 16 * MIB)
                self.assertLess(memory_bytes(server.proc.pid, "VmSize") - mapped, 32 * MIB, "mapped for bodies")
                self.assertIsNone(server.proc.poll())
            finally:
                for s in sockets:
                    s.close()
            with server.connect(timeout=60) as s:
                self.assertEqual(send_until_answered(s, declared_body(BODY)), 200, "a whole body once they went")

    def test_twelve_whole_bodies_at_once(self):
        server, idle, idle_anon = start()
        with server:
            statuses = []

            def client():
                with server.connect(timeout=120) as s:
                    statuses.append(send_until_answered(s, declared_body(BODY)))

            threads = [threading.Thread(target=client) for _ in range(12)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertLessEqual(set(statuses), {200, 503})
            self.assertGreaterEqual(statuses.count(200), BUDGET // BODY - 1, statuses)
            self.assertLess(memory_bytes(server.proc.pid, "VmHWM") - idle, BOUND)
            with server.connect(timeout=60) as s:
                self.assertEqual(send_until_answered(s, declared_body(BODY)), 200, "a body once the others went")
            self.assertLess(settled_anon(server.proc.pid, idle_anon + 16 * MIB) - idle_anon, 16 * MIB)

    def test_one_large_body_costs_about_its_size(self):
        for name, parts in [("declared", declared_body), ("chunked", chunked_body)]:
            with self.subTest(name):
                server, idle, _ = start()
                with server, server.connect(timeout=60) as s:
                    for part in parts(BODY):
                        s.sendall(part)
                    response = read_response(Reader(s))
                    self.assertEqual((response.status, response.body), (200, b"%d" % BODY))
                    self.assertLess(memory_bytes(server.proc.pid, "VmHWM") - idle, BODY + 24 * MIB)

    def test_heads_of_many_fields(self):
        # 300 clients send heads of 64 KiB and wait: with 16,000 empty fields, which are
        # refused, then with 250 fields of 250 bytes, which are not; once they have gone
        # the memory is given back.
        server, idle, idle_anon = start()
        with server:
            for head, status, per_head in [(head_with_fields(16000, 0), 431, 0),
                                           (head_with_fields(250, 250), None, 256 << 10)]:
                with self.subTest(status=status):
                    sockets = [server.connect(timeout=30) for _ in range(300)]
                    try:
                        for s in sockets:
                            s.sendall(head)
                        if status:
                            self.assertEqual({first_status(s) for s in sockets}, {status})
                        else:
                            time.sleep(1)
                            self.assertFalse(any(map(answered, sockets)))
                        self.assertEqual(server.get("/alive").status, 200)
                        # The sanitizer's allocator surrounds each of the parser's many
                        # small blocks with guard bytes.
                        bound = (16 * MIB + 300 * per_head) * (2 if sanitized() else 1)
                        self.assertLess(memory_bytes(server.proc.pid, "VmHWM") - idle, bound)
                    finally:
                        for s in sockets:
                            s.close()
            if not sanitized():  # whose allocator keeps what it is given back
                self.assertLess(settled_anon(server.proc.pid, idle_anon + 4 * MIB) - idle_anon, 4 * MIB)

    def test_worker_threads_under_memory_limits(self):
        # From the lowest limit a script runs under up to 24 MB above it, serve either
        # runs or ends with the out-of-memory error, which no try catches; 8 MB above
        # it, it runs.
        if sanitized():
            self.skipTest("no address-space limit under the sanitizer")
        code = 'print("run")\nfunc h(r) { return 1 }\ntry { serve(0, h) } catch (e) { print("caught:", e) }'

        def run(limit):
            def apply():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            proc = subprocess.Popen([serve_support.KESTRIN, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    stdin=subprocess.DEVNULL, preexec_fn=apply)
            try:
                out = proc.stdout.readline() + proc.stdout.readline()
            finally:
                proc.kill()
                _, err = proc.communicate()
            return out.decode(), err.decode()

        lowest = next((m for m in range(16, 128) if run(m * MIB)[0].startswith("run\n")), None)
        self.assertIsNotNone(lowest, "no limit below 128 MiB runs a script")
        outcomes = {}
        for limit in range(lowest * MIB, (lowest + 24) * MIB, MIB // 2):
            out, err = run(limit)
            if out.startswith("run\nKestrin web sunucusu calisiyor -> "):
                outcomes[limit] = "runs"
            elif out == "run\n" and err == "Error: out of memory\n":
                outcomes[limit] = "out of memory"
            else:
                self.fail(f"under {limit >> 10} KiB: {out!r} {err!r}")
        self.assertEqual(outcomes[(lowest + 8) * MIB], "runs", outcomes)


if __name__ == "__main__":
    main()
