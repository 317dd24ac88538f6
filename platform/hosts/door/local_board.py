#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A sysop's local try-out of a door, not a board: listens on loopback only, takes one telnet
caller at a time, negotiates as a board does, writes a door32.sys naming the caller's socket
and starts the door with that socket inherited, in a folder of callers' files. Each call is
bounded (the drop file's minutes, then the door is stopped); Ctrl-C stops it all."""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile

IAC, WILL, DO = 255, 251, 253
ECHO, SGA, BINARY = 1, 3, 0
# The board echoes and sends characters at once, both ways 8-bit clean: what a telnet BBS asks.
NEGOTIATION = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY])


def drop_file(handle, baud, minutes, node, emulation):
    lines = ["2", str(handle), str(baud), "Local try-out 1.0", "1", "Local Caller", "Sysop", "100",
             str(minutes), str(emulation), str(node)]
    return "".join(line + "\r\n" for line in lines)


def serve(args):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("127.0.0.1", args.port))
    except OSError as e:
        print(f"local_board: cannot listen on 127.0.0.1:{args.port}: {e.strerror}", file=sys.stderr)
        return 1
    listener.listen(1)  # one caller at a time; the next waits for the line
    port = listener.getsockname()[1]
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    print(f"local_board: call it with: telnet 127.0.0.1 {port}   (Ctrl-C here stops it)", file=sys.stderr)
    print(f"local_board: callers' files go to {work}", file=sys.stderr, flush=True)
    node = 0
    while args.calls == 0 or node < args.calls:
        conn, peer = listener.accept()
        node += 1
        with conn, tempfile.TemporaryDirectory(prefix="local_board_") as drop_dir:
            conn.sendall(NEGOTIATION)
            os.set_inheritable(conn.fileno(), True)
            path = os.path.join(drop_dir, "door32.sys")
            with open(path, "w", newline="") as f:
                f.write(drop_file(conn.fileno(), args.baud, args.minutes, node, args.emulation))
            print(f"local_board: node {node}: {peer[0]}:{peer[1]} called; starting {args.door}", file=sys.stderr,
                  flush=True)
            door = subprocess.Popen([args.door, path], cwd=work, pass_fds=(conn.fileno(),))
            try:
                code = door.wait(timeout=args.minutes * 60 + 60)
            except subprocess.TimeoutExpired:
                door.kill()
                code = door.wait()
            print(f"local_board: node {node}: the door ended with {code}", file=sys.stderr, flush=True)
            # The connection is still the board's: the caller is back at it, then the call ends.
            try:
                conn.sendall(f"\r\nBack at the local board: the door ended with {code}. Goodbye.\r\n".encode())
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("door", help="the door to start, e.g. build/bin/appform-door")
    p.add_argument("port", nargs="?", type=int, default=0, help="the loopback port (0: a free one)")
    p.add_argument("--work", default=".", help="the door's working folder (callers' files)")
    p.add_argument("--baud", type=int, default=0, help="the drop file's baud (0: unlimited)")
    p.add_argument("--minutes", type=int, default=10, help="the caller's minutes left")
    p.add_argument("--emulation", type=int, default=1, help="0 ASCII, 1 ANSI")
    p.add_argument("--calls", type=int, default=0, help="stop after this many calls (0: until Ctrl-C)")
    args = p.parse_args()
    try:
        return serve(args)
    except KeyboardInterrupt:
        print("\nlocal_board: stopped", file=sys.stderr)
        return 130


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
