#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page's server: a taken port is one clear line and a failure, said by ./dev before it
builds anything; bad request paths get 400 and leave the server running; a request's headers are
capped in all; a connection has a deadline for its whole request, whether idle or trickling,
and costs no thread meanwhile; and under a flood of such connections a visitor is served at once.

    serve_test.py --server platform/hosts/web/serve.py --dev ./dev
"""
import argparse
import os
import resource
import select
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
HEAD_SECONDS = 5  # the server's deadline for a request's line and headers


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

    def threads(self):
        with open(f"/proc/{self.server.pid}/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("Threads:"))

    def test_slow_and_idle_connections_closed_without_a_thread_each(self):
        # Whether it sends nothing, begins a request and leaves it, or trickles its headers in a
        # byte at a time, a connection has HEAD_SECONDS for its request, and costs no thread.
        before = self.threads()
        started = time.monotonic()
        idle = [socket.create_connection(("127.0.0.1", self.port), timeout=HEAD_SECONDS * 6) for _ in range(40)]
        idle[0].sendall(b"GET /index.html HTTP/1.0\r\n")
        slow = idle[1]
        slow.setblocking(False)
        closed_at = {}
        try:
            while len(closed_at) < len(idle) and time.monotonic() - started < HEAD_SECONDS * 4:
                self.assertLessEqual(self.threads(), before + 1, "a thread for each connection")
                for s in idle:
                    if s in closed_at:
                        continue
                    if s is slow:
                        try:
                            s.send(b"X")
                        except OSError:
                            closed_at[s] = time.monotonic() - started
                            continue
                    readable = select.select([s], [], [], 0)[0]
                    if readable:
                        try:
                            self.assertEqual(s.recv(1024), b"", "the server answered a request never ended")
                        except ConnectionResetError:
                            pass
                        closed_at[s] = time.monotonic() - started
                time.sleep(0.25)
        finally:
            for s in idle:
                s.close()
        self.assertEqual(len(closed_at), len(idle), "connections left open")
        self.assertLess(max(closed_at.values()), HEAD_SECONDS + 2)
        self.assertGreater(min(closed_at.values()), HEAD_SECONDS - 1)
        self.assertEqual(status(self.get(b"/index.html")), 200)


class Flood(unittest.TestCase):
    """Under HOSTILE connections at once, half silent and half sending one header byte every 3 s
    (each one the server closes opened again), a new visitor gets the page within 2 s and the
    server spends under a fifth of a core."""
    HOSTILE = 1200
    SECONDS = 12
    VISITS_EVERY = 0.5

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = self.HOSTILE + 200
        if soft < wanted:
            if hard != resource.RLIM_INFINITY and hard < wanted:
                self.skipTest(f"this process may open only {hard} files")
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "index.html"), "wb") as f:
            f.write(b"the page" * 1000)
        self.server = subprocess.Popen([sys.executable, ARGS.server, self.folder.name, "0", "--quiet"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))

    def tearDown(self):
        self.server.terminate()
        _, errors = self.server.communicate(timeout=30)
        self.folder.cleanup()
        self.assertNotIn("Traceback", errors)

    def cpu_seconds(self):
        with open(f"/proc/{self.server.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def open_files(self):
        return len(os.listdir(f"/proc/{self.server.pid}/fd"))

    def test_a_visitor_is_served_under_a_flood(self):
        stop = threading.Event()
        counts = {"opened": 0, "closed by the server": 0}
        hostile = threading.Thread(target=self.hostile, args=(stop, counts))
        hostile.start()
        try:
            time.sleep(2)  # all connected, the slow ones trickling
            cpu_before, wall_before = self.cpu_seconds(), time.monotonic()
            files = []
            visits = []
            end = wall_before + self.SECONDS
            while time.monotonic() < end:
                t = time.monotonic()
                answer = exchange(self.port, b"GET /index.html HTTP/1.0\r\n\r\n", timeout=10)
                visits.append((time.monotonic() - t, status(answer), len(answer)))
                files.append(self.open_files())
                time.sleep(max(0.0, self.VISITS_EVERY - (time.monotonic() - t)))
            cpu = (self.cpu_seconds() - cpu_before) / (time.monotonic() - wall_before)
        finally:
            stop.set()
            hostile.join()
        seconds = sorted(v[0] for v in visits)
        print(f"\nflood of {self.HOSTILE}: {len(visits)} visits, median {statistics.median(seconds) * 1000:.1f} ms, "
              f"slowest {seconds[-1] * 1000:.1f} ms; server CPU {cpu * 100:.1f} % of a core; "
              f"its open files {min(files)}-{max(files)}; hostile connections opened {counts['opened']}, "
              f"closed by the server {counts['closed by the server']}", file=sys.stderr)
        self.assertTrue(all(code == 200 for _, code, _ in visits), visits)
        self.assertLess(seconds[-1], 2.0)
        self.assertLess(cpu, 0.2)
        self.assertGreater(min(files), self.HOSTILE // 2, "the flood's connections were not held")
        self.assertGreater(counts["closed by the server"], self.HOSTILE // 2, "the request deadline never came")

    def hostile(self, stop, counts):
        address = ("127.0.0.1", self.port)
        trickle = b"GET /index.html HTTP/1.1\r\nX-Slow: " + b"a" * 100000
        selector = selectors.DefaultSelector()
        slow = {}  # socket -> [next byte's index, when it is due]

        def open_one(kind, due):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(address)
            selector.register(s, selectors.EVENT_READ, kind)
            if kind == "slow":
                slow[s] = [0, due]
            counts["opened"] += 1

        def reopen(s, kind):
            selector.unregister(s)
            slow.pop(s, None)
            s.close()
            counts["closed by the server"] += 1
            open_one(kind, time.monotonic() + 3)

        start = time.monotonic()
        for i in range(self.HOSTILE):
            open_one("slow" if i % 2 else "silent", start + 3 * i / self.HOSTILE)
        try:
            while not stop.is_set():
                for key, _ in selector.select(0.05):
                    try:
                        if key.fileobj.recv(4096):
                            continue
                    except BlockingIOError:
                        continue
                    except OSError:
                        pass
                    reopen(key.fileobj, key.data)
                now = time.monotonic()
                for s, state in list(slow.items()):
                    if state[1] > now:
                        continue
                    try:
                        state[0] += s.send(trickle[state[0]:state[0] + 1])
                    except BlockingIOError:
                        pass  # still connecting
                    except OSError:
                        reopen(s, "slow")
                        continue
                    state[1] = now + 3
        finally:
            for key in list(selector.get_map().values()):
                key.fileobj.close()
            selector.close()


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
