"""A program on a pseudo-terminal, for tests that drive kestrin as a person at a
terminal would: type, wait for a text, read what is left when it ends."""
import os
import pty
import select
import time


class PtyChild:
    def __init__(self, argv, cwd=None, clean=None):
        """Starts argv[0] with argv on a new terminal; `clean` (bytes to bytes) is
        applied to each chunk read, e.g. to drop colour codes."""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            os.execv(argv[0], argv)
        self.clean = clean or (lambda chunk: chunk)
        self.seen = b""

    def read_chunk(self, timeout):
        """Adds one chunk to `seen`; False when nothing came in time or the program has
        ended (its terminal is gone)."""
        if timeout <= 0 or not select.select([self.fd], [], [], timeout)[0]:
            return False
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            return False
        self.seen += self.clean(chunk)
        return bool(chunk)

    def expect(self, text, timeout=10):
        """Reads until `text` appears; returns what came before it and consumes both."""
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            if not self.read_chunk(deadline - time.monotonic()):
                raise AssertionError(f"waited for {text!r}, got {self.seen!r}")
        before, _, self.seen = self.seen.partition(text)
        return before

    def read_for(self, seconds):
        """Reads what comes for that long; False once the program has ended."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.fd], [], [], left)[0] and not self.read_chunk(0.001):
                return False
        return True

    def send(self, data):
        os.write(self.fd, data)

    def close(self, timeout=10):
        """Reads to the end, waits for the program and gives its exit code, or None
        (after killing it) when it is still running after the time-out."""
        deadline = time.monotonic() + timeout
        while self.read_for(min(0.2, max(deadline - time.monotonic(), 0))) and time.monotonic() < deadline:
            pass
        # The terminal closes a moment before the process can be reaped.
        ended, status = os.waitpid(self.pid, os.WNOHANG)
        while not ended and time.monotonic() < deadline:
            time.sleep(0.01)
            ended, status = os.waitpid(self.pid, os.WNOHANG)
        if not ended:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status) if ended else None
