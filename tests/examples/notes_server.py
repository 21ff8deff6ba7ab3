#!/usr/bin/env python3
"""Drives examples/notes_server.ks over loopback as a client would: starts it on a
free port (port 0, read back from its start line) with a database file, adds, reads
and deletes notes, and starts it again on the same file to see the notes kept.

usage: notes_server.py KESTRIN
"""
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
START_LINE = re.compile(rb"Kestrin web sunucusu calisiyor -> http://localhost:(\d+)\n")
BINARY = None


class Server:
    def __init__(self, database):
        self.process = subprocess.Popen([BINARY, "examples/notes_server.ks", "0", database], cwd=SOURCE,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        line = self.process.stdout.readline()
        m = START_LINE.fullmatch(line)
        if not m:
            self.stop()
            raise AssertionError(f"no start line, got {line!r}")
        self.port = int(m.group(1))

    def request(self, method, path, body=None):
        """The status, the content type and the decoded JSON body of one request."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, path, body=body.encode() if body is not None else None)
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), json.loads(response.read())
        finally:
            connection.close()

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class NotesServer(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="kestrin-notes-")
        self.database = os.path.join(self.folder.name, "notes.db")
        self.server = Server(self.database)

    def tearDown(self):
        self.server.stop()
        self.folder.cleanup()

    def test_notes_are_added_read_and_deleted(self):
        s = self.server
        self.assertEqual(s.request("GET", "/notes"), (200, "application/json", []))
        self.assertEqual(s.request("POST", "/notes", "buy çay"), (201, "application/json", {"id": 1}))
        # A quote in the text cannot end the SQL literal it is put into.
        tricky = "it's'); DROP TABLE notes; --"
        self.assertEqual(s.request("POST", "/notes", tricky)[2], {"id": 2})
        self.assertEqual(s.request("GET", "/notes")[2], [{"id": 1, "text": "buy çay"}, {"id": 2, "text": tricky}])
        self.assertEqual(s.request("GET", "/notes/2?fresh=1"), (200, "application/json", {"id": 2, "text": tricky}))
        self.assertEqual(s.request("DELETE", "/notes/1")[:2], (200, "application/json"))
        self.assertEqual(s.request("GET", "/notes")[2], [{"id": 2, "text": tricky}])

    def test_bad_requests_get_an_error_and_the_server_goes_on(self):
        s = self.server
        cases = [
            ("GET", "/notes/1", None, 404, {"error": "no note 1"}),
            ("GET", "/notes/one", None, 404, {"error": "no such page"}),
            ("GET", "/", None, 404, {"error": "no such page"}),
            ("POST", "/notes", "  ", 400, {"error": "a note needs some text"}),
            ("PUT", "/notes", "x", 405, {"error": "use GET or POST"}),
        ]
        for method, path, body, status, answer in cases:
            with self.subTest(method=method, path=path):
                self.assertEqual(s.request(method, path, body), (status, "application/json", answer))
        self.assertEqual(s.request("POST", "/notes", "still here")[0], 201)
        self.assertEqual(s.request("PATCH", "/notes/1", "x"), (405, "application/json", {"error": "use GET or DELETE"}))

    def test_notes_outlive_the_server_in_the_database_file(self):
        self.server.request("POST", "/notes", "kept")
        self.server.stop()
        self.server = Server(self.database)
        self.assertEqual(self.server.request("GET", "/notes")[2], [{"id": 1, "text": "kept"}])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
