"""What a handler sees of a request: method, raw target and body, over every framing."""
import json
import time
import unittest

from serve_support import Reader, Server, main, read_response

ECHO = """
func echo(req) {
  if req["path"] == "/slow" { sleep(100) }
  return json_str(req)
}
serve(0, echo)
"""


def compact(d):
    return json.dumps(d, separators=(",", ":"), sort_keys=True).encode()


class Requests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(ECHO)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__()

    def echoed(self, response):
        self.assertEqual(response.status, 200, response)
        return json.loads(response.body)

    def test_methods_reach_the_handler_as_sent(self):
        for method in ["GET", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH",
                       "PROPFIND", "FOO", "get"]:
            with self.subTest(method=method):
                got = self.echoed(self.server.get("/m", method=method))
                self.assertEqual(got, {"method": method, "path": "/m", "body": ""})

    def test_head_gets_the_length_without_the_body_and_the_connection_stays_usable(self):
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"HEAD /m HTTP/1.1\r\nHost: t\r\n\r\nGET /next HTTP/1.1\r\nHost: t\r\n\r\n")
            head = read_response(r, head_request=True)
            self.assertEqual(int(head.headers["content-length"]),
                             len(compact({"method": "HEAD", "path": "/m", "body": ""})))
            self.assertEqual(self.echoed(read_response(r))["path"], "/next")

    def test_target_is_raw(self):
        got = self.echoed(self.server.get("/a%2Fb/c?x=1&x=2&y=%20"))
        self.assertEqual(got["path"], "/a%2Fb/c?x=1&x=2&y=%20")

    def test_bodies(self):
        chunked = (b"POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                   b"4\r\nWiki\r\n6;ext=1\r\np\xc3\xa9dia\r\n0\r\n\r\n")
        cases = [
            ("post", self.server.get("/p", method="POST", body="héllo".encode()), "héllo"),
            ("get with a body", self.server.get("/g", body=b"xyz"), "xyz"),
            ("chunked", self.server.exchange(chunked), "Wikipédia"),
            ("invalid utf-8", self.server.get("/b", method="POST", body=b"ok\xff\xfe"), ""),
            ("empty", self.server.get("/e", method="POST"), ""),
        ]
        for name, response, body in cases:
            with self.subTest(name):
                self.assertEqual(self.echoed(response)["body"], body)

    def test_get_body_is_consumed_before_the_next_pipelined_request(self):
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"GET /1 HTTP/1.1\r\nHost: t\r\nContent-Length: 15\r\n\r\nGET /x HTTP/1.1"
                      b"GET /2 HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual(self.echoed(read_response(r))["body"], "GET /x HTTP/1.1")
            self.assertEqual(self.echoed(read_response(r))["path"], "/2")

    def test_expect_continue_is_answered_before_the_body_is_sent(self):
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"PUT /u HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n")
            self.assertEqual(r.until(b"\r\n\r\n"), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(b"hello")
            self.assertEqual(self.echoed(read_response(r))["body"], "hello")

    def test_three_pipelined_requests_are_answered_in_order(self):
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"".join(b"GET /%d HTTP/1.1\r\nHost: t\r\n\r\n" % i for i in (1, 2, 3)))
            self.assertEqual([self.echoed(read_response(r))["path"] for _ in range(3)], ["/1", "/2", "/3"])

    def test_request_arriving_while_pipelined_ones_wait_is_read(self):
        with self.server.connect(timeout=3) as s:
            r = Reader(s)
            s.sendall(b"GET /slow HTTP/1.1\r\nHost: t\r\n\r\nGET /2 HTTP/1.1\r\nHost: t\r\n\r\n")
            time.sleep(0.03)  # while the handler sleeps on the first
            s.sendall(b"GET /3 HTTP/1.1\r\nHost: t\r\n\r\n")
            self.assertEqual([self.echoed(read_response(r))["path"] for _ in range(3)], ["/slow", "/2", "/3"])

    def test_http_1_0(self):
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"GET /old HTTP/1.0\r\n\r\n")
            self.assertEqual(self.echoed(read_response(r))["path"], "/old")
            self.assertTrue(r.at_end(), "an HTTP/1.0 connection closes after its response")
        with self.server.connect() as s:
            r = Reader(s)
            s.sendall(b"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
            response = read_response(r)
            self.assertEqual(response.headers["connection"], "keep-alive")
            s.sendall(b"GET /b HTTP/1.0\r\n\r\n")
            self.assertEqual(self.echoed(read_response(r))["path"], "/b")
            self.assertTrue(r.at_end())


if __name__ == "__main__":
    main()
