#!/usr/bin/python3
"""Fuzzes the request reading of `serve` over real sockets.

Starts `kestrin` with a handler that answers every request 200, then sends requests
generated from the grammar of HTTP/1.1 messages (methods, targets, versions, Host,
framing fields, chunk lines with extensions, trailer sections, Expect, pipelining) with
their parts drawn from size classes around every bound the server has (4 KiB chunk
lines, 64 KiB heads, the 65,533-byte field size of the HTTP library, 64 MiB bodies),
and byte-level mutations of them, in one piece or in fragments. Several clients send
at once. Beside them a crowd of connections (--crowd) is open at every moment, each
doing what costs the server memory: heads of every size (8 MB ones too) dribbled in
pieces cut anywhere, bodies of up to 64 MiB declared or chunked and sent whole, slowly,
stalled or abandoned, and heads of many fields left waiting for their bodies.

A finding is: the server ends; a reply that is not a well-formed HTTP/1.1 response; a
status other than 200, 400, 413, 431 and 503 (the handler never fails); a connection
the server neither answers nor closes within the deadlines; a fresh GET not answered;
the server's resident memory (sampled, and its peak at the end) more than its budget of
buffered request bytes plus --slack-mib above what it held when idle. Findings are
written to --out, one folder each with the request bytes and what came back.

    fuzz/serve_requests.py --exe build/kestrin --minutes 30 --clients 8 --crowd 150
"""
import argparse
import errno
import json
import os
import random
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

SCRIPT = 'func h(req) { return {"body": req["method"] + " " + str(len(req["body"])), "type": "text/plain"} }\nserve(0, h)\n'
START = re.compile(rb"^Kestrin web sunucusu calisiyor -> http://localhost:(\d+)\n$")
STATUS_LINE = re.compile(rb"HTTP/1\.1 (\d{3}) [\t -~]*")
EXPECTED = {200, 400, 413, 431, 503}
MIB = 1 << 20


def size(rng, big=False):
    """A length from one of the size classes."""
    classes = [lambda: 0, lambda: 1, lambda: rng.randrange(2, 100), lambda: rng.randrange(100, 4000),
               lambda: rng.choice([4089, 4090, 4091, 4092, 4093, 4094, 4095, 4096, 4097]),
               lambda: rng.randrange(4000, 20000),
               lambda: rng.choice([65500, 65530, 65533, 65534, 65535, 65536, 65537]),
               lambda: rng.randrange(60000, 140000)]
    if big:
        classes += [lambda: rng.randrange(1 << 20, 4 << 20), lambda: rng.choice([(64 << 20) - 1, 64 << 20, (64 << 20) + 1])]
    return rng.choice(classes)()


def token(rng, n=None):
    n = rng.randrange(1, 12) if n is None else n
    return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-!#$%&'*+.^_`|~")
                 for _ in range(n))


def junk(rng, n):
    return bytes(rng.randrange(256) for _ in range(min(n, 4096))) * (n // 4096 + 1) if n else b""


def filler(rng, n):
    return bytes([rng.choice(b"axz09-_")]) * n


def host_value(rng):
    return rng.choice([b"t", b"example.com:8080", b"[::1]", b"[::1]:80", b"1.2.3.4", b"", b"a b", b"a/b", b"[::1",
                       b"h\xe9", b"a:8x", b"%41", b"%4", b"[v1.x]", b"a@b", filler(rng, size(rng))])


def method(rng):
    return rng.choice([b"GET", b"POST", b"PUT", b"DELETE", b"OPTIONS", b"PATCH", b"TRACE", b"CONNECT", b"FOO",
                       b"get", token(rng), filler(rng, size(rng))])


def target(rng):
    return rng.choice([b"/", b"/a?b=1", b"*", b"http://h/x", b"h:80", b"/caf\xc3\xa9", b"/\xff", b"/a%20b",
                       b"/" + filler(rng, size(rng))])


def version(rng):
    return rng.choices([b"HTTP/1.1", b"HTTP/1.0", b"HTTP/2.0", b"HTTP/1.x", b"HTTP/11", b"http/1.1"],
                       weights=[20, 5, 1, 1, 1, 1])[0]


def field(rng, small=False):
    """A header or trailer field; `small`: of a few bytes, for sections of many fields."""
    if small:
        return token(rng) + b": " + token(rng) + b"\r\n"
    name = rng.choice([token(rng), b"X-" + filler(rng, size(rng)), b"Bad Name", b"", b"X\x00"])
    value = rng.choice([token(rng), filler(rng, size(rng)), b"a\x00b", b"\xff\xfe", b" padded "])
    return name + b": " + value + b"\r\n"


def chunked_body(rng, big):
    out = []
    for _ in range(rng.randrange(0, 4)):
        n = min(size(rng, big), 8 << 20)
        ext = rng.choice([b"", b";a=b", b";a=\"q s\"", b";" + filler(rng, size(rng)), b"; bad ext"])
        out.append(b"%x%s\r\n" % (n, ext) + filler(rng, n) + b"\r\n")
    last_ext = rng.choice([b"", b";e=1", b";" + filler(rng, size(rng))])
    count = rng.choice([0, 1, 3, 50, 2000, 20000])
    trailers = b"".join(field(rng, count > 3) for _ in range(count))
    if rng.random() < 0.2:
        trailers += b"T: " + filler(rng, size(rng)) + b"\r\n"
    out.append(b"0" * rng.choice([1, 1, 1, 3, size(rng)]) + last_ext + b"\r\n" + trailers + b"\r\n")
    return b"".join(out)


def request(rng, big):
    """One request from the grammar; HEAD is left out, so every answer's length is known."""
    lines = [method(rng) + b" " + target(rng) + b" " + version(rng) + b"\r\n"]
    headers = []
    for _ in range(rng.choice([1, 1, 1, 0, 2])):
        headers.append(b"Host: " + host_value(rng) + b"\r\n")
    framing = rng.choice(["none", "length", "length", "chunked", "chunked", "both", "coding"])
    body = b""
    if framing in ("length", "both"):
        n = min(size(rng, big), 70 << 20)
        declared = rng.choice([n, n, n + 1, max(n - 1, 0), -1, 1 << 62])
        headers.append(b"Content-Length: %d\r\n" % declared)
        if rng.random() < 0.05:
            headers.append(b"Content-Length: %d\r\n" % (declared + 1))
        body = filler(rng, n)
    if framing in ("chunked", "both", "coding"):
        coding = rng.choice([b"chunked", b"gzip, chunked", b"gzip, identity, chunked", b"chunked, gzip", b"gzip",
                             b"chunked\xff", b"CHUNKED"])
        headers.append(b"Transfer-Encoding: " + coding + b"\r\n")
        body = chunked_body(rng, big)
    if rng.random() < 0.1:
        headers.append(b"Expect: 100-continue\r\n")
    if rng.random() < 0.2:
        headers.append(b"Connection: " + rng.choice([b"close", b"keep-alive", b"upgrade", b"close, x"]) + b"\r\n")
    count = rng.choice([0, 0, 1, 3, 100, 3000])
    headers += [field(rng, count > 3) for _ in range(count)]
    if rng.random() < 0.05:
        headers.append(b" folded\r\n")
    rng.shuffle(headers)
    return b"".join(lines + headers) + b"\r\n" + body


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 6)):
        if not data:
            data += junk(rng, 10)
        i = rng.randrange(len(data))
        kind = rng.randrange(7)
        if kind == 0:
            data[i] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[i:i] = junk(rng, rng.randrange(1, 20))
        elif kind == 2:
            del data[i:i + rng.randrange(1, 50)]
        elif kind == 3:
            data[i:i] = data[i:i + rng.randrange(1, 200)] * rng.randrange(2, 50)
        elif kind == 4:
            data[i:i] = bytes([rng.choice(b"\r\n:; \t\x00\xff0")]) * size(rng)
        elif kind == 5:
            j = data.find(b"\r\n", i)
            if j >= 0:
                data[j:j + 2] = rng.choice([b"\n", b"\r", b"\r\r\n", b""])
        else:
            data = data[:i]
    return bytes(data)


def responses_ok(data, request_count):
    """None when `data` is a run of well-formed responses with expected statuses."""
    at = 0
    count = 0
    while at < len(data):
        end = data.find(b"\r\n\r\n", at)
        if end < 0:
            return f"an unfinished head at {at}"
        lines = data[at:end].split(b"\r\n")
        m = STATUS_LINE.fullmatch(lines[0])
        if not m:
            return f"not a status line: {lines[0][:80]!r}"
        status = int(m.group(1))
        if status == 100 and lines[1:] == []:  # the interim answer to Expect: 100-continue
            at = end + 4
            continue
        if status not in EXPECTED:
            return f"status {status}"
        headers = {}
        for line in lines[1:]:
            name, colon, value = line.partition(b":")
            if not colon:
                return f"not a header: {line[:80]!r}"
            headers[name.lower()] = value.strip()
        length = int(headers.get(b"content-length", b"0"))
        at = end + 4 + length
        if at > len(data):
            return "a body shorter than its length"
        count += status == 200  # bytes after the last request may be refused as one more
    if count > request_count:
        return f"{count} answers from the handler to {request_count} requests"
    return None


# --- The crowd: one connection's worth of what costs the server memory --------------

def cut(rng, data):
    """`data` in pieces of one size class, which land anywhere in its lines."""
    size = rng.choice([1, 3, 7, 100, 1000, 8000, 8003, 65536, None])
    at, pieces = 0, []
    while at < len(data):
        n = size or rng.randrange(1, 20000)
        pieces.append(data[at:at + n])
        at += n
    return pieces


def huge_head(rng):
    line = rng.choice([b"a:\r\n", b"x-f: " + filler(rng, rng.randrange(1, 300)) + b"\r\n",
                       b"x-long: " + filler(rng, rng.randrange(20000, 65000)) + b"\r\n"])
    total = rng.choice([70000, 200000, 1 * MIB, 8 * MIB])
    return b"GET /" + filler(rng, rng.randrange(0, 4)) + b" HTTP/1.1\r\nHost: a\r\n" + line * (total // len(line)) + b"\r\n"


def many_fields_head(rng, declared):
    count = rng.choice([100, 250, 255, 256, 257, 1000, 16000])
    value = max(0, 65000 // count - 12)
    fields = b"".join(b"f%d: %s\r\n" % (i, filler(rng, value)) for i in range(count))
    return b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: %d\r\n%s\r\n" % (declared, fields)


def large_body(rng, chunked):
    """A head and the pieces of its body (up to 64 MiB and a byte), without copies of
    the body: the pieces repeat one block."""
    size = rng.choice([MIB, 16 * MIB, 63 * MIB, 64 * MIB, 64 * MIB + 1])
    block = filler(rng, MIB)
    if not chunked:
        head = b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: %d\r\n\r\n" % size
        return [head] + [block] * (size // MIB) + [block[:size % MIB]]
    head = b"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
    chunk = b"%x\r\n%s\r\n" % (MIB, block)
    return [head] + [chunk] * (size // MIB) + [b"0\r\n\r\n"]


def crowd_request(rng):
    """What one crowd connection sends: (kind, pieces, pause between them in seconds,
    how it ends: "whole" when all is sent, "stall" (hold the connection a while first)
    or "abandon" (close part-way))."""
    kind = rng.choice(["slow head", "huge head", "declared", "chunked", "many fields"])
    ending = rng.choice(["whole", "whole", "stall", "abandon"])
    if kind == "slow head":
        return kind, cut(rng, request(rng, False)), rng.choice([0, 0.001, 0.02]), ending
    if kind == "huge head":
        return kind, cut(rng, huge_head(rng)), rng.choice([0, 0.001]), "whole"
    if kind in ("declared", "chunked"):
        return kind, large_body(rng, kind == "chunked"), rng.choice([0, 0, 0.005, 0.05]), ending
    return kind, [many_fields_head(rng, 10), b"0123456789"], rng.choice([1, 3, 6]), ending


class Run:
    def __init__(self, args):
        self.args = args
        self.dir = tempfile.TemporaryDirectory()
        path = os.path.join(self.dir.name, "server.ks")
        with open(path, "w") as f:
            f.write(SCRIPT)
        self.proc = subprocess.Popen([args.exe, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        m = START.match(line)
        if not m:
            sys.exit(f"no start line: {line!r}")
        self.port = int(m.group(1))
        self.lock = threading.Lock()
        self.tried = 0
        self.statuses = {}
        self.findings = []
        self.peak_rss = 0
        self.open_now = 0
        self.peak_open = 0
        self.crowd_served = 0
        self.stop = threading.Event()
        self.refused_since = None  # since when fresh GETs have been refused (503)
        got = self.exchange(b"GET /idle HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", random.Random(0))
        if not got or not got.startswith(b"HTTP/1.1 200 "):
            sys.exit(f"no answer to a first GET: {got!r}")
        self.idle_rss = self.memory("VmRSS")
        self.max_rss = self.idle_rss + ((args.budget_mib + args.slack_mib) << 20)

    def memory(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def finding(self, what, raw=b"", got=b""):
        with self.lock:
            n = len(self.findings)
            self.findings.append(what)
            if n >= 50:
                return
        folder = os.path.join(self.args.out, f"{n:03d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "request.bin"), "wb") as f:
            f.write(raw)
        with open(os.path.join(folder, "response.bin"), "wb") as f:
            f.write(got)
        with open(os.path.join(folder, "finding.txt"), "w") as f:
            f.write(what + "\n")
        print(f"finding {n}: {what}", flush=True)

    def exchange(self, raw, rng):
        """Sends `raw` (whole or in pieces), half-closes and reads until the server closes."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=60)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        got = bytearray()
        try:
            reader = threading.Thread(target=self.read_all, args=(s, got))
            reader.start()
            try:
                if rng.random() < 0.15:
                    at = 0
                    while at < len(raw):
                        n = rng.choice([1, 2, 7, 100, 1000, 65536])
                        s.sendall(raw[at:at + n])
                        at += n
                        if rng.random() < 0.05:
                            time.sleep(0.01)
                else:
                    s.sendall(raw)
                s.shutdown(socket.SHUT_WR)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the server answered and stopped reading
            except OSError as e:
                if e.errno != errno.ENOTCONN:
                    raise
                # Reset: the server answered and, after draining the rest for its idle
                # time, closed while this client was still sending.
            reader.join(60)  # head deadline 10 s, body silence 30 s: far above both
            if reader.is_alive():
                return None
            return bytes(got)
        finally:
            s.close()

    @staticmethod
    def read_all(s, got):
        try:
            while chunk := s.recv(1 << 20):
                got += chunk
        except (ConnectionResetError, socket.timeout, OSError):
            pass

    def client(self, seed):
        rng = random.Random(seed)
        while not self.stop.is_set():
            big = rng.random() < 0.01
            count = rng.choice([1, 1, 1, 2, 3])
            parts = [request(rng, big) for _ in range(count)]
            raw = b"".join(parts)
            if rng.random() < 0.5:
                raw = mutate(rng, raw)
            try:
                got = self.exchange(raw, rng)
            except OSError as e:
                if self.proc.poll() is None:
                    self.finding(f"connect or send failed: {e!r}", raw)
                got = b""
            with self.lock:
                self.tried += count
            if got is None:
                self.finding("neither answered nor closed within 60 s", raw)
                continue
            problem = responses_ok(got, count)
            if problem:
                self.finding(problem, raw, got)
            for m in re.finditer(rb"HTTP/1\.1 (\d{3}) ", got):
                with self.lock:
                    self.statuses[m.group(1).decode()] = self.statuses.get(m.group(1).decode(), 0) + 1

    def opened(self, n):
        with self.lock:
            self.open_now += n
            self.peak_open = max(self.peak_open, self.open_now)

    def crowd_member(self, seed):
        rng = random.Random(seed)
        while not self.stop.is_set():
            kind, pieces, pause, ending = crowd_request(rng)
            try:
                self.crowd_exchange(rng, kind, pieces, pause, ending)
            except OSError as e:
                if self.proc.poll() is None and not self.stop.is_set():
                    self.finding(f"{kind}: connect failed: {e!r}", b"".join(pieces[:2]))

    def crowd_exchange(self, rng, kind, pieces, pause, ending):
        """Sends `pieces` until the server answers; ends as `ending` says; then reads
        what comes until the server closes, which it must within its deadlines."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=60)
        self.opened(1)
        try:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            stop_at = len(pieces) if ending == "whole" else rng.randrange(1, len(pieces) + 1)
            started = time.monotonic()
            for piece in pieces[:stop_at]:
                if self.stop.is_set() or select.select([s], [], [], 0)[0]:
                    break
                try:
                    s.sendall(piece)
                except (BrokenPipeError, ConnectionResetError):
                    break
                if pause:
                    time.sleep(pause)
                if time.monotonic() - started > 25:  # inside the server's 30 s of silence
                    pause = 0
            if ending == "abandon":
                return
            if ending == "stall":
                select.select([s], [], [], rng.uniform(0.5, 12))
            got = bytearray()
            give_up = time.monotonic() + 60  # above the deadlines: head 10 s, body silence 30 s
            while not self.stop.is_set() and time.monotonic() < give_up:
                if not select.select([s], [], [], 1)[0]:
                    continue
                try:
                    chunk = s.recv(65536)
                except (ConnectionResetError, OSError):
                    break
                if not chunk:
                    break
                got += chunk
            else:
                if not self.stop.is_set():
                    self.finding(f"{kind}: neither answered nor closed within 60 s", b"".join(pieces[:2]), bytes(got))
                return
            problem = responses_ok(bytes(got), 1)
            if problem:
                self.finding(f"{kind}: {problem}", b"".join(pieces[:2])[:1 << 20], bytes(got))
            with self.lock:
                self.crowd_served += 1
                for m in re.finditer(rb"HTTP/1\.1 (\d{3}) ", bytes(got)):
                    self.statuses[m.group(1).decode()] = self.statuses.get(m.group(1).decode(), 0) + 1
        finally:
            s.close()
            self.opened(-1)

    def probe(self):
        """A fresh GET: answered 200, or 503 while the budget is full, but not that for
        more than a minute on end."""
        got = self.exchange(b"GET /probe HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", random.Random(0))
        if got and got.startswith(b"HTTP/1.1 200 "):
            self.refused_since = None
        elif got and got.startswith(b"HTTP/1.1 503 "):
            self.refused_since = self.refused_since or time.monotonic()
            if time.monotonic() - self.refused_since > 60:
                self.finding("fresh GETs refused 503 for a minute")
                self.refused_since = None
        else:
            self.finding(f"a fresh GET got {got[:80]!r}")

    def watch(self):
        last_probe = 0
        while not self.stop.is_set():
            if self.proc.poll() is not None:
                self.finding(f"server ended with {self.proc.returncode}: {self.proc.stderr.read()[-2000:]!r}")
                self.stop.set()
                return
            rss = self.memory("VmRSS")
            self.peak_rss = max(self.peak_rss, rss)
            if rss > self.max_rss:
                self.finding(f"resident memory {rss >> 20} MiB, above the bound of {self.max_rss >> 20} MiB")
            if time.monotonic() - last_probe > 5:
                last_probe = time.monotonic()
                self.probe()
            time.sleep(0.2)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", default="build/kestrin")
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--clients", type=int, default=8)
    p.add_argument("--seed", type=int, default=int(time.time()))
    p.add_argument("--crowd", type=int, default=150, help="connections of the crowd open at once")
    p.add_argument("--budget-mib", type=int, default=256, help="the server's budget of buffered request bytes")
    p.add_argument("--slack-mib", type=int, default=64, help="what the server may hold beyond its budget")
    p.add_argument("--out", default="build-fuzz-serve/findings")
    args = p.parse_args()
    run = Run(args)
    print(f"seed {args.seed}, port {run.port}, {args.minutes} min, {args.clients} clients, crowd of {args.crowd}, "
          f"idle {run.idle_rss >> 20} MiB, bound {run.max_rss >> 20} MiB", flush=True)
    threads = [threading.Thread(target=run.client, args=(args.seed * 1000 + i,)) for i in range(args.clients)]
    threads += [threading.Thread(target=run.crowd_member, args=(args.seed * 1000 + 500 + i,))
                for i in range(args.crowd)]
    watcher = threading.Thread(target=run.watch)
    for t in threads + [watcher]:
        t.start()
    end = time.monotonic() + args.minutes * 60
    next_report = time.monotonic() + 60
    while time.monotonic() < end and not run.stop.is_set():
        time.sleep(1)
        if time.monotonic() >= next_report:
            next_report += 60
            print(f"{run.tried} requests, {run.crowd_served} crowd connections, {run.peak_open} at once at most, "
                  f"peak RSS {run.peak_rss >> 20} MiB, statuses {run.statuses}, {len(run.findings)} findings",
                  flush=True)
    run.stop.set()
    for t in threads + [watcher]:
        t.join()
    alive = run.proc.poll() is None
    hwm = run.memory("VmHWM") if alive else 0
    if hwm > run.max_rss:
        run.finding(f"peak resident memory {hwm >> 20} MiB, above the bound of {run.max_rss >> 20} MiB")
    run.proc.kill()
    run.proc.communicate()
    print(json.dumps({"requests": run.tried, "crowd_connections": run.crowd_served, "peak_open": run.peak_open,
                      "statuses": run.statuses, "findings": len(run.findings), "server_alive": alive,
                      "idle_rss_mib": run.idle_rss >> 20, "bound_mib": run.max_rss >> 20,
                      "peak_rss_mib": run.peak_rss >> 20, "vmhwm_mib": hwm >> 20}))
    sys.exit(1 if run.findings else 0)


if __name__ == "__main__":
    main()
