"""Where a request starts and ends on the wire: transfer codings against lengths, Host
fields, empty lines before a request line, targets that are not UTF-8 text."""
import json
import time
import unittest

from serve_support import Reader, Server, main, read_response, responses_until_closed

# Every path the handler sees is kept; /seen reports them.
SCRIPT = """
let seen = []
func h(req) {
  if req["path"] == "/seen" { return json_str(seen) }
  seen.push(req["path"])
  return json_str(req)
}
serve(0, h)
"""

SMUGGLED = b"GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n"


class Framing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(SCRIPT)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def assert_never_seen(self, *prefixes):
        seen = json.loads(self.server.get("/seen").body)
        self.assertEqual([p for p in seen if p.startswith(prefixes)], [])

    def echoed(self, response):
        self.assertEqual(response.status, 200, response)
        return json.loads(response.body)

    def served(self, raw, count):
        """Sends `raw` on one connection; the handler's view of each of `count` answers."""
        with self.server.connect() as s:
            s.sendall(raw)
            reader = Reader(s)
            return [self.echoed(read_response(reader)) for _ in range(count)]

    def test_transfer_codings_not_ending_in_chunked_are_refused_with_nothing_after_them(self):
        heads = [
            b"Transfer-Encoding: gzip\r\n",
            b"Transfer-Encoding: chunked, gzip\r\n",
            b"Transfer-Encoding: x-unknown\r\n",
            b"Transfer-Encoding: chunked, chunked\r\n",
            # Codings that only begin with chunked, and a byte that is not visible ASCII,
            # space or tab in a field before chunked
            b"Transfer-Encoding: chunked\xff, gzip\r\n",
            b"Transfer-Encoding: chunked\xc3\xa9, gzip\r\n",
            b"Transfer-Encoding: chunked\xa0\r\n",
            b"Transfer-Encoding: chunked\x85\r\n",
            b"Transfer-Encoding: gzip\xa0\r\nTransfer-Encoding: chunked\r\n",
            b"Transfer-Encoding: chunked;x=1\r\n",
            b"Transfer-Encoding: gzip\r\nContent-Length: 5\r\n",
            b"Content-Length: 5\r\nTransfer-Encoding: gzip\r\n",
            b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
            b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
            b"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n",
        ]
        for i, head in enumerate(heads):
            with self.subTest(head), self.server.connect() as s:
                body = b"5\r\nhello\r\n0\r\n\r\n" if b"chunked" in head else b"hello"
                s.sendall(b"POST /refused%d HTTP/1.1\r\nHost: t\r\n%s\r\n%s%s" % (i, head, body, SMUGGLED))
                answers = responses_until_closed(s)
                self.assertEqual([(r.status, r.body, r.headers["connection"]) for r in answers],
                                 [(400, b"", "close")])
        self.assert_never_seen("/refused", "/smuggled")

    def test_an_http_1_0_request_with_a_transfer_coding_is_answered_and_its_connection_ends(self):
        with self.server.connect() as s:
            s.sendall(b"POST /old-chunked HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
                      b"3\r\nabc\r\n0\r\n\r\nGET /after-old HTTP/1.1\r\nHost: t\r\n\r\n")
            answers = responses_until_closed(s)
        self.assertEqual([(self.echoed(r)["body"], r.headers["connection"]) for r in answers], [("abc", "close")])
        self.assert_never_seen("/after-old")

    def test_a_request_needs_one_host_and_http_1_1_needs_it(self):
        cases = [
            (b"GET /wrong-host HTTP/1.1\r\n", 400),
            (b"GET /wrong-host HTTP/1.1\r\nHost: a\r\nHost: b\r\n", 400),
            (b"GET /wrong-host HTTP/1.0\r\nHost: a\r\nHost: a\r\n", 400),
            (b"GET /empty-host HTTP/1.1\r\nHost:\r\n", 200),
            (b"GET /old HTTP/1.0\r\n", 200),
        ]
        # Values that are not uri-host [":" port], and some that are.
        for value in [b"a b", b"a/b", b"[::1", b"\xc3\xa9.example", b"a\x80", b"a:8x", b"a:1:2", b"a%2", b"a%zz",
                      b"[::1]x", b"[1.2.3.4]", b"[v1]", b"a@b", b"a\\b"]:
            cases.append((b"GET /wrong-host HTTP/1.1\r\nHost: " + value + b"\r\n", 400))
        for value in [b"example.com", b"example.com:8080", b"a:", b"1.2.3.4:80", b"[::1]", b"[::1]:80",
                      b"[2001:db8::1.2.3.4]", b"[v7.a:b]", b"a%20b", b"x-y_z~!$&'()*+,;=", b"  a  "]:
            cases.append((b"GET /good-host HTTP/1.1\r\nHost: " + value + b"\r\n", 200))
        for head, status in cases:
            with self.subTest(head), self.server.connect() as s:
                s.sendall(head + b"Connection: close\r\n\r\n")
                self.assertEqual([r.status for r in responses_until_closed(s)], [status])
        self.assert_never_seen("/wrong-host")

    def test_a_coding_list_ending_in_chunked_is_framed_by_the_chunks(self):
        for codings in [b"gzip, chunked", b"gzip, identity, chunked"]:
            with self.subTest(codings):
                raw = (b"POST /zipped HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: %s\r\n\r\n"
                       b"3\r\nabc\r\n0\r\n\r\nGET /next HTTP/1.1\r\nHost: t\r\n\r\n" % codings)
                got = self.served(raw, 2)
                self.assertEqual([(g["path"], g["body"]) for g in got], [("/zipped", "abc"), ("/next", "")])

    def test_empty_lines_before_a_request_line_are_skipped(self):
        cases = [
            ("one piece", [b"\r\n\r\nGET /blank HTTP/1.1\r\nHost: t\r\n\r\n"], 1),
            ("bare line feeds", [b"\n\nGET /blank HTTP/1.1\r\nHost: t\r\n\r\n"], 1),
            ("in pieces", [b"\r", b"\n\r", b"\n", b"GET /blank HTTP/1.1\r\nHost: t\r\n\r\n"], 1),
            ("after a body", [b"POST /blank HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\n\r\nx\r\n",
                              b"\r\nGET /blank HTTP/1.1\r\nHost: t\r\n\r\n"], 2),
        ]
        for name, pieces, count in cases:
            with self.subTest(name), self.server.connect() as s:
                for piece in pieces:
                    s.sendall(piece)
                    time.sleep(0.02)  # each piece arrives on its own
                reader = Reader(s)
                paths = [self.echoed(read_response(reader))["path"] for _ in range(count)]
                self.assertEqual(paths, ["/blank"] * count)

    def test_targets_that_are_not_utf8_are_refused_and_utf8_ones_stay_as_sent(self):
        for target in [b"/\xff", b"/a\xc3", b"/\xc0\xaf", b"/\xed\xa0\x80", b"/?q=\xf4\x90\x80\x80"]:
            with self.subTest(target), self.server.connect() as s:
                s.sendall(b"GET %s HTTP/1.1\r\nHost: t\r\n\r\n%s" % (target, SMUGGLED))
                self.assertEqual([r.status for r in responses_until_closed(s)], [400])
        self.assert_never_seen("/smuggled")
        target = "/caf\u00e9?q=\u00fc%C3&x=\U0001F600"
        got = self.served(b"GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % target.encode(), 1)
        self.assertEqual(got[0]["path"], target)


if __name__ == "__main__":
    main()
