#!/usr/bin/python3
"""Fuzzes the request reading of `serve` over real sockets.

Starts `kestrin` with a handler that answers every request 200, then sends requests
generated from the grammar of HTTP/1.1 messages (methods, targets, versions, Host,
framing fields, chunk lines with extensions, trailer sections, Expect, pipelining) with
their parts drawn from size classes around every bound the server has (4 KiB chunk
lines, 64 KiB heads, the 65,533-byte field size of the HTTP library, 64 MiB bodies),
and byte-level mutations of them, in one piece or in fragments. Several clients send
at once.

A finding is: the server ends; a reply that is not a well-formed HTTP/1.1 response; a
status other than 200, 400, 413 and 431 (the handler never fails); a connection the
server neither answers nor closes within the deadlines; a fresh GET not answered; the
server's resident memory above --max-rss-mib. Findings are written to --out, one
folder each with the request bytes and what came back.

    fuzz/serve_requests.py --exe build/kestrin --minutes 30 --clients 8
"""
import argparse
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
EXPECTED = {200, 400, 413, 431}
BIG_LOCK = threading.Semaphore(2)  # bodies of many MiB: two at a time keep the memory bound meaningful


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
        self.stop = threading.Event()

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
            if big:
                BIG_LOCK.acquire()
            try:
                got = self.exchange(raw, rng)
            except OSError as e:
                if self.proc.poll() is None:
                    self.finding(f"connect or send failed: {e!r}", raw)
                got = b""
            finally:
                if big:
                    BIG_LOCK.release()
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

    def watch(self):
        last_probe = 0
        while not self.stop.is_set():
            if self.proc.poll() is not None:
                self.finding(f"server ended with {self.proc.returncode}: {self.proc.stderr.read()[-2000:]!r}")
                self.stop.set()
                return
            rss = self.memory("VmRSS")
            self.peak_rss = max(self.peak_rss, rss)
            if rss > self.args.max_rss_mib << 20:
                self.finding(f"resident memory {rss >> 20} MiB")
            if time.monotonic() - last_probe > 5:
                last_probe = time.monotonic()
                got = self.exchange(b"GET /probe HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", random.Random(0))
                if not got or not got.startswith(b"HTTP/1.1 200 "):
                    self.finding(f"a fresh GET got {got[:80]!r}")
            time.sleep(0.2)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--exe", default="build/kestrin")
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--clients", type=int, default=8)
    p.add_argument("--seed", type=int, default=int(time.time()))
    p.add_argument("--max-rss-mib", type=int, default=400)
    p.add_argument("--out", default="build-fuzz-serve/findings")
    args = p.parse_args()
    run = Run(args)
    print(f"seed {args.seed}, port {run.port}, {args.minutes} min, {args.clients} clients", flush=True)
    threads = [threading.Thread(target=run.client, args=(args.seed * 1000 + i,)) for i in range(args.clients)]
    watcher = threading.Thread(target=run.watch)
    for t in threads + [watcher]:
        t.start()
    end = time.monotonic() + args.minutes * 60
    next_report = time.monotonic() + 60
    while time.monotonic() < end and not run.stop.is_set():
        time.sleep(1)
        if time.monotonic() >= next_report:
            next_report += 60
            print(f"{run.tried} requests, peak RSS {run.peak_rss >> 20} MiB, statuses {run.statuses}, "
                  f"{len(run.findings)} findings", flush=True)
    run.stop.set()
    for t in threads + [watcher]:
        t.join()
    alive = run.proc.poll() is None
    hwm = run.memory("VmHWM") if alive else 0
    run.proc.kill()
    run.proc.communicate()
    print(json.dumps({"requests": run.tried, "statuses": run.statuses, "findings": len(run.findings),
                      "server_alive": alive, "peak_rss_mib": run.peak_rss >> 20, "vmhwm_mib": hwm >> 20}))
    sys.exit(1 if run.findings else 0)


if __name__ == "__main__":
    main()
