"""A loopback HTTP server for the client benchmark: it answers every request with
the same small body and closes the connection. It prints its port, then serves until
it is killed."""
import socket
import sys

BODY = b"hello from the benchmark server\n"
RESPONSE = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
            b"Connection: close\r\n\r\n%s") % (len(BODY), BODY)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(128)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = conn.recv(65536)
            if not piece:
                break
            request += piece
        if piece:
            conn.sendall(RESPONSE)
