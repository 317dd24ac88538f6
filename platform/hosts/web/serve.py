#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Serves the built page (a folder of static files) on 127.0.0.1.

    serve.py FOLDER [PORT] [--quiet]   PORT 0 picks a free one; the address is printed on stdout
    serve.py --check PORT              exits 0 when PORT can be served on, else says why
"""
import concurrent.futures
import errno
import http.client
import http.server
import io
import queue
import resource
import selectors
import socket
import sys
import time
import traceback
import urllib.parse

DEFAULT_PORT = 8080
# A request's line and headers must all have come within this long of its connection's start,
# however slowly they trickle in; and once a request is being answered, a connection that
# takes nothing for this long is closed.
HEAD_SECONDS = 5
IDLE_SECONDS = 5
# The request line and all header lines of one request together.
HEADER_BYTES = 64 * 1024
# Connections at once (fewer where the process may not open that many files): one more waits in
# the listening socket's backlog, unless the oldest of those still sending their request gives
# way to it (it has had the longest to send it).
MAX_CONNECTIONS = 2048
BACKLOG = 256
# Requests answered at once; the rest of the connections cost no thread while they send.
WORKERS = 16


class HeaderBudget:
    """The connection's input, counting the bytes of a request's headers against HEADER_BYTES."""

    def __init__(self, raw):
        self.raw = raw
        self.left = None  # None: not reading headers

    def readline(self, size=-1):
        if self.left is None:
            return self.raw.readline(size)
        limit = self.left + 1 if size is None or size < 0 else min(size, self.left + 1)
        line = self.raw.readline(limit)
        self.left -= len(line)
        if self.left < 0:
            raise http.client.LineTooLong(f"headers over {HEADER_BYTES} bytes")
        return line

    def __getattr__(self, name):
        return getattr(self.raw, name)


def bad_target(target):
    """Why a request target is refused, or None: it must be printable ASCII, and its path must
    decode to UTF-8 without control characters (a NUL cannot name a file)."""
    if any(not "\x21" <= c <= "\x7e" for c in target):
        return "bytes outside printable ASCII"
    path = target.split("?", 1)[0].split("#", 1)[0]
    try:
        decoded = urllib.parse.unquote_to_bytes(path).decode("utf-8")
    except UnicodeDecodeError:
        return "a path that is not UTF-8"
    if any(c < " " or c == "\x7f" for c in decoded):
        return "control characters in the path"
    return None


class Handler(http.server.SimpleHTTPRequestHandler):
    """Answers one request whose line and headers the server has read already (`head`)."""
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
    timeout = IDLE_SECONDS

    def __init__(self, *args, head=b"", verbose=False, **kwargs):
        self.head = head
        self.verbose = verbose
        super().__init__(*args, **kwargs)

    def setup(self):
        super().setup()
        self.rfile.close()
        self.rfile = HeaderBudget(io.BytesIO(self.head))

    def parse_request(self):
        self.rfile.left = HEADER_BYTES - len(self.raw_requestline)
        try:
            if not super().parse_request():
                return False
        finally:
            self.rfile.left = None
        why = bad_target(self.path)
        if why:
            self.send_error(http.HTTPStatus.BAD_REQUEST, f"Bad request path: {why}")
            return False
        return True

    def end_headers(self):
        # A rebuilt page is always fetched anew.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        if self.verbose:
            super().log_message(*args)


def head_ends(data, start):
    """Whether the request line and headers in `data` are complete (a blank line ends them),
    looking from `start` on."""
    start = max(0, start - 2)
    return data.find(b"\n\r\n", start) >= 0 or data.find(b"\n\n", start) >= 0


def connection_capacity():
    """MAX_CONNECTIONS, or what the limit on open files leaves room for; the soft limit is
    raised towards the hard one as far as that needs."""
    spare = 64  # the server's own files, and the files it answers with
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = MAX_CONNECTIONS + spare
    if soft != resource.RLIM_INFINITY and soft < wanted:
        raised = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (raised, hard))
            soft = raised
        except (ValueError, OSError):
            pass
    if soft == resource.RLIM_INFINITY:
        return MAX_CONNECTIONS
    return max(1, min(MAX_CONNECTIONS, soft - spare))


class Server:
    """One thread reads every connection's request line and headers, each within HEAD_SECONDS
    of its start; a complete request is answered by one of WORKERS threads. At its capacity
    a new connection is taken only in place of the oldest one still sending its request; while
    every connection is being answered, new ones wait in the backlog."""

    def __init__(self, address, folder, verbose):
        self.capacity = connection_capacity()
        self.listener = socket.create_server(address, backlog=BACKLOG)
        self.listener.setblocking(False)
        self.server_address = self.listener.getsockname()
        self.folder = folder
        self.verbose = verbose
        self.selector = selectors.DefaultSelector()
        self.reading = {}  # socket -> [head so far, deadline], oldest first
        self.answering = 0
        self.done = queue.SimpleQueue()  # answered connections, counted back by the loop
        self.wake_reader, self.wake_writer = socket.socketpair()
        self.wake_reader.setblocking(False)
        self.selector.register(self.wake_reader, selectors.EVENT_READ)
        self.listening = False
        self.workers = concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS)

    def serve_forever(self):
        while True:
            self.listen(len(self.reading) + self.answering < self.capacity or bool(self.reading))
            timeout = None
            if self.reading:
                timeout = max(0.0, next(iter(self.reading.values()))[1] - time.monotonic())
            for key, _ in self.selector.select(timeout):
                if key.fileobj is self.listener:
                    self.accept()
                elif key.fileobj is self.wake_reader:
                    self.count_answered()
                else:
                    self.read(key.fileobj)
            self.expire()

    def listen(self, on):
        if on != self.listening:
            if on:
                self.selector.register(self.listener, selectors.EVENT_READ)
            else:
                self.selector.unregister(self.listener)
            self.listening = on

    def accept(self):
        for _ in range(BACKLOG):
            if len(self.reading) + self.answering >= self.capacity:
                if not self.reading:
                    return
                self.drop(next(iter(self.reading)))
            try:
                connection, _ = self.listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return  # out of descriptors, or the peer gave up: the next round tries again
            connection.setblocking(False)
            self.reading[connection] = [b"", time.monotonic() + HEAD_SECONDS]
            self.selector.register(connection, selectors.EVENT_READ)

    def read(self, connection):
        entry = self.reading[connection]
        try:
            data = connection.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.drop(connection)
            return
        before = len(entry[0])
        entry[0] += data
        # Over the budget, the answer says so (431); the rest is not read.
        if head_ends(entry[0], before) or len(entry[0]) > HEADER_BYTES:
            self.selector.unregister(connection)
            del self.reading[connection]
            self.answering += 1
            self.workers.submit(self.answer, connection, entry[0])

    def answer(self, connection, head):
        try:
            connection.setblocking(True)
            Handler(connection, connection.getpeername(), self, directory=self.folder, head=head,
                    verbose=self.verbose)
        except OSError:
            pass  # the client went away
        except Exception:  # a fault of the handler: said, and the server stays up
            traceback.print_exc()
        finally:
            try:
                connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            connection.close()
            self.done.put(None)
            try:
                self.wake_writer.send(b"x")
            except OSError:
                pass

    def count_answered(self):
        try:
            while self.wake_reader.recv(4096):
                pass
        except (BlockingIOError, InterruptedError):
            pass
        while True:
            try:
                self.done.get_nowait()
            except queue.Empty:
                break
            self.answering -= 1

    def expire(self):
        now = time.monotonic()
        while self.reading:
            connection, (_, deadline) = next(iter(self.reading.items()))
            if deadline > now:
                break
            self.drop(connection)

    def drop(self, connection):
        self.selector.unregister(connection)
        del self.reading[connection]
        connection.close()

    def close(self):
        self.workers.shutdown(wait=False, cancel_futures=True)
        for connection in list(self.reading):
            self.drop(connection)
        self.selector.close()
        self.listener.close()
        self.wake_reader.close()
        self.wake_writer.close()


def port_problem(port, error):
    if error.errno == errno.EADDRINUSE:
        other = 9000 if port != 9000 else 9001
        return f"port {port} is in use; `./dev run web {other}` picks another"
    return f"port {port} cannot be served on: {error.strerror}"


def parse_port(text):
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        sys.exit(f"the port must be a number from 0 to 65535, not {text!r}")
    return port


def check(port):
    """Binds and releases the port as the server would."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError as e:
            sys.exit(port_problem(port, e))


def main():
    args = [a for a in sys.argv[1:] if a != "--quiet"]
    if len(args) == 2 and args[0] == "--check":
        check(parse_port(args[1]))
        return
    if not 1 <= len(args) <= 2 or args[0].startswith("--"):
        sys.exit(__doc__)
    folder = args[0]
    port = parse_port(args[1]) if len(args) > 1 else DEFAULT_PORT
    try:
        server = Server(("127.0.0.1", port), folder, verbose="--quiet" not in sys.argv)
    except OSError as e:
        sys.exit(port_problem(port, e))
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.close()


if __name__ == "__main__":
    main()
