#!/usr/bin/python3
"""The page's server: a taken port is one clear line and a failure, said by ./dev before it
builds anything; bad request paths get 400 and leave the server running; idle connections are
closed and their threads end; a request's headers are capped in all.

    serve_test.py --server platform/hosts/web/serve.py --dev ./dev
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
IDLE_SECONDS = 5  # the server's idle timeout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, data, timeout=20):
    """Sends raw bytes, returns everything the server answers until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
        return answer


def status(answer):
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else None


class TakenPort(unittest.TestCase):
    def setUp(self):
        self.holder = socket.socket()
        self.holder.bind(("127.0.0.1", 0))
        self.holder.listen()
        self.port = self.holder.getsockname()[1]
        self.line = f"port {self.port} is in use; `./dev run web 9000` picks another"

    def tearDown(self):
        self.holder.close()

    def assert_one_clear_line(self, result):
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.strip(), self.line)
        self.assertEqual(result.stdout, "")

    def test_server_and_check_say_it_in_one_line(self):
        with tempfile.TemporaryDirectory() as folder:
            for args in (["--check", str(self.port)], [folder, str(self.port)]):
                with self.subTest(args=args[0]):
                    self.assert_one_clear_line(subprocess.run(
                        [sys.executable, ARGS.server, *args], capture_output=True, text=True, timeout=30))
        free = subprocess.run([sys.executable, ARGS.server, "--check", str(free_port())],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual((free.returncode, free.stderr), (0, ""))

    def test_dev_stops_before_building(self):
        with tempfile.TemporaryDirectory() as scratch:
            build, web = os.path.join(scratch, "build"), os.path.join(scratch, "build-web")
            env = {**os.environ, "WEB": "on", "BUILD_DIR": build, "WEB_DIR": web}
            result = subprocess.run([ARGS.dev, "run", "web", str(self.port)], capture_output=True, text=True,
                                    env=env, timeout=120)
            self.assert_one_clear_line(result)
            self.assertFalse(os.path.exists(build) or os.path.exists(web), "a build folder was made")


class Requests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        for name, text in (("index.html", "the page"), ("café.txt", "accented")):
            with open(os.path.join(cls.folder.name, name), "w") as f:
                f.write(text)
        cls.server = subprocess.Popen([sys.executable, ARGS.server, cls.folder.name, "0", "--quiet"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        cls.port = int(cls.server.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        _, errors = cls.server.communicate(timeout=30)
        cls.folder.cleanup()
        if "Traceback" in errors:
            raise AssertionError(f"the server failed on a request:\n{errors}")

    def get(self, target, headers=b""):
        return exchange(self.port, b"GET " + target + b" HTTP/1.0\r\n" + headers + b"\r\n")

    def test_paths(self):
        cases = [
            (b"/index.html", 200), (b"/caf%C3%A9.txt", 200), (b"/index.html?a=%00", 200),
            (b"/%00", 400), (b"/index.html%00.js", 400), (b"/index.html%00", 400),
            (b"/%0Aindex.html", 400), (b"/%7F", 400), (b"/%FF", 400), (b"/caf%E9.txt", 400),
            (b"/caf\xc3\xa9.txt", 400), (b"/\x01", 400),
        ]
        for target, expected in cases:
            with self.subTest(target=target):
                self.assertEqual(status(self.get(target)), expected)
        self.assertTrue(self.get(b"/index.html").endswith(b"\r\n\r\nthe page"))

    def test_headers_capped_in_all(self):
        line = b"X-Filler: " + b"a" * 1000 + b"\r\n"
        self.assertEqual(status(self.get(b"/index.html", line * 60)), 200)
        # Each line and their count are within what the standard library allows alone.
        self.assertEqual(status(self.get(b"/index.html", line * 70)), 431)
        self.assertEqual(status(self.get(b"/index.html", b"X-A: " + b"b" * 40000 + b"\r\nX-B: " + b"c" * 30000 + b"\r\n")), 431)

    def test_idle_connections_closed_and_their_threads_end(self):
        def threads():
            with open(f"/proc/{self.server.pid}/status") as f:
                return next(int(l.split()[1]) for l in f if l.startswith("Threads:"))

        before = threads()
        idle = [socket.create_connection(("127.0.0.1", self.port), timeout=IDLE_SECONDS * 6) for _ in range(40)]
        idle[0].sendall(b"GET /index.html HTTP/1.0\r\n")  # a request begun and left
        try:
            deadline = time.monotonic() + 10
            while threads() < before + 40 and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertGreaterEqual(threads(), before + 40)
            for s in idle:
                self.assertEqual(s.recv(1024), b"", "the server closed the idle connection")
            deadline = time.monotonic() + 10
            while threads() > before and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertLessEqual(threads(), before)
        finally:
            for s in idle:
                s.close()
        self.assertEqual(status(self.get(b"/index.html")), 200)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--dev", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
