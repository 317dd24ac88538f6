#!/usr/bin/env python3
"""Serves the built page (a folder of static files) on 127.0.0.1.

    serve.py FOLDER [PORT] [--quiet]   PORT 0 picks a free one; the address is printed on stdout
    serve.py --check PORT              exits 0 when PORT can be served on, else says why
"""
import errno
import functools
import http.client
import http.server
import socket
import sys
import urllib.parse

DEFAULT_PORT = 8080
# A connection that sends nothing for this long is closed, so idle ones do not keep a thread.
IDLE_SECONDS = 5
# The request line and all header lines of one request together.
HEADER_BYTES = 64 * 1024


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
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
    timeout = IDLE_SECONDS

    def setup(self):
        super().setup()
        self.rfile = HeaderBudget(self.rfile)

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
        if self.server.verbose:
            super().log_message(*args)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # A page's files are asked for at once; connections past the queue wait for a retry.
    request_queue_size = 64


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
    handler = functools.partial(Handler, directory=folder)
    try:
        server = Server(("127.0.0.1", port), handler)
    except OSError as e:
        sys.exit(port_problem(port, e))
    with server:
        server.verbose = "--quiet" not in sys.argv
        print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
