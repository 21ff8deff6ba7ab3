"""10,000 requests over 50 keep-alive connections: each answered once, with its own id."""
import json
import threading
import unittest

from serve_support import Reader, Server, main, read_response

CONNECTIONS = 50
PER_CONNECTION = 200

SCRIPT = """
let seen = {}
let total = 0
func h(req) {
  let p = req["path"]
  if p == "/report" { return json_str({"distinct": len(seen), "total": total}) }
  total = total + 1
  seen[p] = true
  return p
}
serve(0, h)
"""


class Load(unittest.TestCase):
    def test_every_request_answered_once_with_its_own_id(self):
        with Server(SCRIPT) as server:
            failures = []

            def client(c):
                try:
                    with server.connect(timeout=30) as s:
                        reader = Reader(s)
                        for i in range(PER_CONNECTION):
                            target = f"/?id={c}-{i}"
                            s.sendall(f"GET {target} HTTP/1.1\r\nHost: t\r\n\r\n".encode())
                            r = read_response(reader)
                            if (r.status, r.body) != (200, target.encode()):
                                failures.append((target, r))
                                return
                except Exception as e:  # reported below, on the test's own thread
                    failures.append((c, e))

            threads = [threading.Thread(target=client, args=(c,)) for c in range(CONNECTIONS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(failures, [])
            report = json.loads(server.get("/report").body)
            self.assertEqual(report, {"distinct": CONNECTIONS * PER_CONNECTION,
                                      "total": CONNECTIONS * PER_CONNECTION})


if __name__ == "__main__":
    main()
