"""The comparison server: Python's ThreadingHTTPServer speaking HTTP/1.1 (keep-alive),
answering every GET with a short text. Prints its port, then serves until killed."""
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BODY = b"hello"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; without this, Nagle's algorithm and the
    # client's delayed acknowledgement hold every response back by about 40 ms.
    disable_nagle_algorithm = True

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    # The default backlog of 5 drops most of the load generator's first connection
    # attempts, which then wait a second for their retry.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass  # the load generator drops its connections at the end


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
