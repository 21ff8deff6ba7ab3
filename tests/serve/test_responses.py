"""How a handler's result becomes a response."""
import http.client
import re
import time
import unittest

from serve_support import Reader, Server, bytes_until_closed, main, read_response

RESPOND = r"""
let answers = {
  "/404": {"status": 404},
  "/text404": {"status": "404", "body": "b"},
  "/float404": {"status": 404.0},
  "/list": {"body": [1, 2]},
  "/json": {"body": "{}", "type": "application/json"},
  "/umlaut": {"body": "x", "type": "ü"},
  "/inject": {"body": "x", "type": "a\r\nX: y"},
  "/tab": {"body": "x", "type": "a\tb"},
  "/typed-number": {"body": 1.5, "type": 7},
  "/empty-type": {"body": "x", "type": ""},
  "/204": {"status": 204, "body": "x"},
  "/205": {"status": 205, "body": "x"},
  "/304": {"status": 304, "body": "abc"},
  "/text": "héllo",
  "/number": 42
}
let large = "0123456789abcdef"
while len(large) < 8388608 { large = large + large }
func respond(req) {
  let p = req["path"]
  if p == "/large" { return large }
  let parts = split(p, "/")
  if len(parts) == 3 and parts[1] == "status" { return {"status": int(parts[2]), "body": "x"} }
  if answers.has(p) { return answers[p] }
}
serve(0, respond)
"""

HTML = "text/html; charset=utf-8"


def head(status_line, length, content_type=HTML.encode()):
    """A response head on a kept connection, its date blanked."""
    return (b"HTTP/1.1 %s\r\nServer: Kestrin\r\nDate: *\r\nContent-Type: %s\r\n%sConnection: keep-alive\r\n\r\n"
            % (status_line, content_type, b"" if length is None else b"Content-Length: %d\r\n" % length))


# /text, the last answer on a connection.
TEXT = head(b"200 OK", 6).replace(b"keep-alive", b"close") + "héllo".encode()


class Responses(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(RESPOND)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def test_result_rules(self):
        cases = [
            ("/404", 404, b"", HTML),
            ("/text404", 200, b"b", HTML),
            ("/float404", 200, b"", HTML),
            ("/list", 200, b"[1, 2]", HTML),
            ("/json", 200, b"{}", "application/json"),
            ("/umlaut", 200, b"x", "text/plain"),
            ("/inject", 200, b"x", "text/plain"),
            ("/tab", 200, b"x", "text/plain"),
            ("/typed-number", 200, b"1.5", "7"),
            ("/empty-type", 200, b"x", ""),
            ("/text", 200, "héllo".encode(), HTML),
            ("/number", 200, b"42", HTML),
            ("/no-return", 200, b"null", HTML),
        ]
        for path, status, body, content_type in cases:
            with self.subTest(path):
                r = self.server.get(path)
                self.assertEqual((r.status, r.body, r.headers.get("content-type")),
                                 (status, body, content_type))
                self.assertNotIn("x", r.headers)  # nothing injected
                self.assertEqual(int(r.headers["content-length"]), len(body))
                self.assertIn("date", r.headers)

    def exchange_and_next(self, path):
        """The bytes answering `path` and then /text on one kept connection, dates blanked."""
        with self.server.connect() as s:
            s.sendall(b"GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % path.encode()
                      + b"GET /text HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
            return re.sub(rb"\r\nDate: [^\r]*", b"\r\nDate: *", bytes_until_closed(s)).decode("latin-1")

    def test_statuses_without_a_body(self):
        cases = [
            ("/204", head(b"204 No Content", None)),
            ("/205", head(b"205 Reset Content", 0)),
            ("/304", head(b"304 Not Modified", 3)),
        ]
        for path, want in cases:
            with self.subTest(path):
                self.assertEqual(self.exchange_and_next(path), (want + TEXT).decode("latin-1"))  # a diff by lines

    def test_statuses_outside_200_to_599_are_answered_500_and_the_connection_stays(self):
        failed = head(b"500 Internal Server Error", 0, b"text/plain")
        # The handler's status, and what the modulo 65536 makes of it: 65636 is 100,
        # 65736 is 200, -1 is 65535.
        cases = [
            (0, failed), (99, failed), (100, failed), (101, failed), (199, failed),
            (200, head(b"200 OK", 1) + b"x"), (599, head(b"599 Network Connect Timeout Error", 1) + b"x"), (600, failed), (1000, failed),
            (-1, failed), (9223372036854775807, failed), (65636, failed), (65736, head(b"200 OK", 1) + b"x"),
        ]
        for status, want in cases:
            with self.subTest(status):
                self.assertEqual(self.exchange_and_next(f"/status/{status}"), (want + TEXT).decode("latin-1"))
        # What a client library reads of them, on one connection: a final answer each.
        client = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        got = []
        for status in [100, 600, 204, 0]:
            client.request("GET", f"/status/{status}")
            r = client.getresponse()
            got.append((r.status, r.read()))
        client.close()
        self.assertEqual(got, [(500, b""), (500, b""), (204, b""), (500, b"")])

    def test_response_larger_than_the_socket_takes_at_once(self):
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"".join(b"%s HTTP/1.1\r\nHost: t\r\n\r\n" % line
                               for line in [b"GET /large", b"HEAD /large", b"GET /text"]))
            time.sleep(0.2)  # the server meets a full socket buffer
            body = read_response(r).body
            self.assertEqual((len(body), body[:16], body[-16:]), (8 << 20, b"0123456789abcdef", b"0123456789abcdef"))
            head = read_response(r, head_request=True)
            self.assertEqual(head.headers["content-length"], str(8 << 20))
            self.assertEqual(read_response(r).body, "héllo".encode())


if __name__ == "__main__":
    main()
