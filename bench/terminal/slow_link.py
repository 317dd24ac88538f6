#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The terminal host over a slow link: a pseudo-terminal read at a capped rate.

usage: bench/terminal/slow_link.py [BUILD_DIR] [--runs N] [--rate BYTES_PER_SECOND] [--mute] [--skip-notice]

The reader stands for a terminal at the end of a slow line: it takes at most RATE bytes a
second (960 by default, about 9600 baud) and answers device-attribute and cursor-position
queries once it has read that far, as a terminal does (--mute: it never answers).

- notice lateness: appform filled in quickly; from the last Enter to the last byte of the
  notice's fade-in, over the slow link, less the same over an unthrottled link
- key to clean terminal: rosterview bouncing over the slow link for 5 s, then a key; from the
  key to the last byte the program wrote (its restore bytes) having been read
- rosterview bytes per second over an unthrottled link, 10 s

Prints each run and the medians.
"""
import os, select, signal, statistics, sys, tempfile, time
import pty_program

args = sys.argv[1:]
build = args[0] if args and not args[0].startswith("--") else "build"
runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 3
rate = float(args[args.index("--rate") + 1]) if "--rate" in args else 960.0
mute = "--mute" in args
skip_notice = "--skip-notice" in args
BIN = os.path.join(os.path.abspath(build), "bin")

DA_QUERIES = (b"\x1b[c", b"\x1b[0c")
CPR_QUERY = b"\x1b[6n"


class Link:
    """A program on a pty whose output is read at `rate` bytes a second (None: at once)."""

    def __init__(self, argv, cwd, rate=None):
        self.pid, self.fd = pty_program.spawn(argv, cwd)
        self.rate = rate
        self.out = bytearray()
        self.budget = 0.0
        self.last_refill = time.monotonic()
        self.last_byte = None
        self.eof = False
        self.status = None

    def _answer(self, before):
        if mute:
            return
        # Queries completed by the bytes just read.
        new = self.out[max(0, before - 4):]
        for q in DA_QUERIES:
            start = 0
            while (i := new.find(q, start)) >= 0:
                if max(0, before - 4) + i + len(q) > before:
                    os.write(self.fd, b"\x1b[?62;22c")
                start = i + 1
        start = 0
        while (i := new.find(CPR_QUERY, start)) >= 0:
            if max(0, before - 4) + i + len(CPR_QUERY) > before:
                os.write(self.fd, b"\x1b[1;1R")
            start = i + 1

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while not self.eof:
            now = time.monotonic()
            if now >= end:
                return
            want = 65536
            if self.rate is not None:
                self.budget = min(self.budget + (now - self.last_refill) * self.rate, 64.0)
                self.last_refill = now
                want = int(self.budget)
                if want < 1:
                    time.sleep(min(end - now, (1 - self.budget) / self.rate))
                    continue
            r, _, _ = select.select([self.fd], [], [], min(end - now, 0.01))
            if not r:
                continue
            try:
                data = os.read(self.fd, want)
            except OSError:
                self.eof = True
                return
            if not data:
                self.eof = True
                return
            if self.rate is not None:
                self.budget -= len(data)
            before = len(self.out)
            self.out += data
            self.last_byte = time.monotonic()
            self._answer(before)

    def send(self, b):
        os.write(self.fd, b)

    def wait_for(self, text, timeout):
        end = time.monotonic() + timeout
        while text not in self.out and time.monotonic() < end and not self.eof:
            self.pump(0.02)
        return text in self.out

    def drain(self, timeout):
        """Reads until the program has ended and its last byte is in."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            if self.status is None:
                pid, st = os.waitpid(self.pid, os.WNOHANG)
                if pid == self.pid:
                    self.status = st
            if self.eof and self.status is not None:
                return True
        return False

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except ChildProcessError:
                pass
        os.close(self.fd)


FIELDS = [b"Jane Doe\r", b"JD\r", b"12 Main\r", b"ANS\r", b"Five\r", b"Lots\r", b"5551234567\r"]


def notice_time(link_rate):
    """Seconds from the last field's Enter to the last byte of the notice's fade-in."""
    with tempfile.TemporaryDirectory() as d:
        link = Link([os.path.join(BIN, "appform")], d, link_rate)
        try:
            if not link.wait_for(b"Real Name", 60):
                raise RuntimeError("no form")
            for f in FIELDS:
                link.send(f)
                link.pump(0.05)
            sent = time.monotonic()
            if not link.wait_for(b"Press Enter", 60):
                raise RuntimeError("no notice")
            # The fade-in ends in emulated time; then the program waits and nothing more comes.
            while True:
                seen = link.last_byte
                link.pump(1.0)
                if link.last_byte == seen:
                    break
            return link.last_byte - sent
        finally:
            link.close()


def key_to_clean(link_rate):
    with tempfile.TemporaryDirectory() as d:
        link = Link([os.path.join(BIN, "rosterview")], d, link_rate)
        try:
            link.pump(5.0)
            sent = time.monotonic()
            link.send(b"q")
            if not link.drain(120):
                raise RuntimeError("rosterview did not end")
            # Clean: the restore bytes came last, after every sequence was finished.
            tail = bytes(link.out[-48:])
            clean = b"\x1b[?7h" in tail and b"\x1b[?25h" in tail
            if not clean:
                print(f"  not clean: the output ends with {tail!r}", flush=True)
            return link.last_byte - sent
        finally:
            link.close()


def roster_bytes_per_second(seconds=10.0):
    with tempfile.TemporaryDirectory() as d:
        link = Link([os.path.join(BIN, "rosterview")], d, None)
        try:
            link.pump(1.0)
            start = len(link.out)
            link.pump(seconds)
            return (len(link.out) - start) / seconds
        finally:
            link.close()


def report(name, unit, values):
    print(f"{name}: " + ", ".join(f"{v:.2f}" for v in values) + f" -> median {statistics.median(values):.2f} {unit}",
          flush=True)


def main():
    print(f"reader at {rate:.0f} B/s{' (never answers queries)' if mute else ''}; {runs} runs each", flush=True)
    if not skip_notice:
        fast = [notice_time(None) for _ in range(runs)]
        slow = [notice_time(rate) for _ in range(runs)]
        report("notice, unthrottled", "s", fast)
        report("notice, slow link", "s", slow)
        report("notice lateness (slow less unthrottled medians)", "s", [statistics.median(slow) - statistics.median(fast)])
    report("rosterview key to clean terminal, slow link", "s", [key_to_clean(rate) for _ in range(runs)])
    report("rosterview bytes per second, unthrottled", "B/s", [roster_bytes_per_second() for _ in range(runs)])


if __name__ == "__main__":
    main()
