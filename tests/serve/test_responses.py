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
  "/70000": {"status": 70000},
  "/minus1": {"status": -1},
  "/list": {"body": [1, 2]},
  "/json": {"body": "{}", "type": "application/json"},
  "/umlaut": {"body": "x", "type": "ü"},
  "/inject": {"body": "x", "type": "a\r\nX: y"},
  "/tab": {"body": "x", "type": "a\tb"},
  "/typed-number": {"body": 1.5, "type": 7},
  "/empty-type": {"body": "x", "type": ""},
  "/100": {"status": 100, "body": "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nSPLIT!!"},
  "/199": {"status": 199, "body": "x"},
  "/204": {"status": 204, "body": "x"},
  "/304": {"status": 304, "body": "abc"},
  "/text": "héllo",
  "/number": 42
}
let large = "0123456789abcdef"
while len(large) < 8388608 { large = large + large }
func respond(req) {
  let p = req["path"]
  if p == "/large" { return large }
  if answers.has(p) { return answers[p] }
}
serve(0, respond)
"""

HTML = "text/html; charset=utf-8"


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
            ("/70000", 4464, b"", HTML),
            ("/minus1", 65535, b"", HTML),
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
                r = self.server.get(path, status_digits=len(str(status)))
                self.assertEqual((r.status, r.body, r.headers.get("content-type")),
                                 (status, body, content_type))
                self.assertNotIn("x", r.headers)  # nothing injected
                self.assertEqual(int(r.headers["content-length"]), len(body))
                self.assertIn("date", r.headers)

    def test_statuses_without_a_body(self):
        def head(status_line, length, connection):
            return (b"HTTP/1.1 %s\r\nServer: Kestrin\r\nDate: *\r\nContent-Type: %s\r\n%sConnection: %s\r\n\r\n"
                    % (status_line, HTML.encode(), b"" if length is None else b"Content-Length: %d\r\n" % length,
                       connection))

        text = head(b"200 OK", 6, b"close") + "héllo".encode()
        # Each answer and what follows on its connection: after an interim status the
        # end, after the others the next response.
        cases = [
            ("/100", head(b"100 Continue", None, b"close")),
            ("/199", head(b"199 ", None, b"close")),
            ("/204", head(b"204 No Content", None, b"keep-alive") + text),
            ("/304", head(b"304 Not Modified", 3, b"keep-alive") + text),
        ]
        for path, want in cases:
            with self.subTest(path), self.server.connect() as s:
                s.sendall(b"GET %s HTTP/1.1\r\nHost: t\r\n\r\n" % path.encode()
                          + b"GET /text HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
                got = re.sub(rb"\r\nDate: [^\r]*", b"\r\nDate: *", bytes_until_closed(s))
                self.assertEqual(got.decode("latin-1"), want.decode("latin-1"))  # a diff by lines
        # A client takes no final response from the handler's body.
        client = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        client.request("GET", "/100")
        with self.assertRaises(http.client.RemoteDisconnected):
            client.getresponse()
        client.close()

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
