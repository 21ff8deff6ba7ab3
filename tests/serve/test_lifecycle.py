"""Starting, failing and ending: port readings, a failing handler, a busy port, exit."""
import socket
import subprocess
import time
import unittest

import serve_support
from serve_support import Reader, Server, main, read_response


def free_port():
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


class PortReadings(unittest.TestCase):
    def test_port_arguments(self):
        port = free_port()
        cases = [
            ('"+" + args()[0]', port),
            ('int(args()[0]) + 0.9', port),
            ('args()[0]', port),
            ('" " + args()[0]', None),  # does not read as a number: 0, a free port
            ('"abc"', None),
            ('0', None),
        ]
        for expr, want in cases:
            with self.subTest(expr), Server(f'func h(r) {{ return "ok" }}\nserve({expr}, h)\n',
                                            args=[str(port)]) as server:
                if want is None:
                    self.assertNotIn(server.port, (0, port))
                else:
                    self.assertEqual(server.port, want)
                self.assertEqual(server.get("/").body, b"ok")

    def test_the_port_range_is_0_to_65535(self):
        for port in (-1, 65536):
            with self.subTest(port):
                code = f'func h(r) {{ return "ok" }}\ntry {{ serve({port}, h) }} catch (e) {{ print(e) }}\n'
                out = subprocess.run([serve_support.KESTRIN, "-c", code], capture_output=True, timeout=10).stdout
                self.assertEqual(out.decode(),
                                 f"serve: 0.0.0.0:{port} dinlenemedi: port 0 ile 65535 arasında olmalı\n")
        # 0 picks a free port (above); 65535 is a port like any other, though a test
        # elsewhere may hold it for a moment.
        for _ in range(50):
            try:
                server = Server('func h(r) { return "ok" }\nserve(65535, h)\n')
                break
            except AssertionError as e:
                if "Address already in use" not in str(e):
                    raise
                time.sleep(0.1)
        else:
            self.fail("port 65535 stayed taken")
        with server:
            self.assertEqual((server.port, server.get("/").body), (65535, b"ok"))


FAILING = """
let port = 0
func bad(req) {
  let secret = "handler variable"
  port = int(req["body"])
  print("handling " + req["path"])
  return missing_function()
}
try {
  serve(0, bad)
} catch (e) {
  print("caught: " + e)
  try { print(secret) } catch (e2) { print(e2) }
}
// The port is free again: serve once more on the same one.
func busy(req) {
  if req["path"] == "/exit" { print("exiting") exit(3) }
  try { serve(port, busy) } catch (e) { return e }
}
serve(port, busy)
"""


class Lifecycle(unittest.TestCase):
    def test_failing_handler_then_busy_port_then_exit(self):
        with Server(FAILING) as server:
            first_port = server.port
            with server.connect() as idle:  # an idle keep-alive client does not hold serve up
                r = server.get("/boom", method="POST", body=str(first_port).encode())
                self.assertEqual((r.status, r.body), (500, b""))
                self.assertEqual(server.read_line(), b"handling /boom\n")
                self.assertEqual(server.read_line(), b"caught: Tan\xc4\xb1ms\xc4\xb1z fonksiyon: missing_function\n")
                self.assertEqual(server.read_line(), b"Undefined variable: secret\n")
                self.assertTrue(Reader(idle).at_end(), "connections are shut down when serve ends")
            self.assertEqual(server.read_start_line(), first_port)

            r = server.get("/again")
            self.assertEqual(r.status, 200)
            self.assertRegex(r.body.decode(),
                             rf"^serve: 0\.0\.0\.0:{first_port} dinlenemedi: Address already in use$")

            with server.connect() as other:
                other.sendall(b"GET /keep HTTP/1.1\r\nHost: t\r\n\r\n")
                self.assertEqual(read_response(Reader(other)).status, 200)
                with server.connect() as s:
                    s.sendall(b"GET /exit HTTP/1.1\r\nHost: t\r\n\r\n")
                    code, out, err = server.finish()
            self.assertEqual((code, out, err), (3, "exiting\n", ""))


if __name__ == "__main__":
    main()
