#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Figures for the terminal host, measured through a pseudo-terminal.

usage: bench/terminal/measure_terminal.py [BUILD_DIR] [--roster-seconds N]

- CPU while appform waits at a field for 5 s
- wall time of appform's title sequence against its emulated duration
- keystroke-to-echo latency at a field
- rosterview: emulated frame rate against real time, CPU, start-up to first frame
"""
import os, select, signal, sys, tempfile, time
import pty_program

build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "build"
roster_seconds = 60
if "--roster-seconds" in sys.argv:
    roster_seconds = int(sys.argv[sys.argv.index("--roster-seconds") + 1])
BIN = os.path.join(os.path.abspath(build), "bin")
FRAME_HZ = 28_322_000 / 404_100


class Run:
    def __init__(self, argv, cwd):
        self.t0 = time.monotonic()
        self.pid, self.fd = pty_program.spawn(argv, cwd)
        self.out = bytearray()
        self.first_frame = None
        self.last_output = time.monotonic()

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                now = time.monotonic()
                # Answer the host's queries as a terminal does.
                seen = self.out[-4:] + data
                for query, answer in ((b"\x1b[c", b"\x1b[?62;22c"), (b"\x1b[6n", b"\x1b[1;1R")):
                    os.write(self.fd, answer * (seen.count(query) - bytes(self.out[-4:]).count(query)))
                # The first frame clears the rows first; a frame sent in pieces has no
                # synchronized block.
                if self.first_frame is None and (b"\x1b[2K" in data or b"\x1b[?2026h" in data):
                    self.first_frame = now - self.t0
                self.out += data
                self.last_output = now

    def wait_text(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.out and time.monotonic() < end:
            self.pump(0.02)
        return text in self.out

    def wait_quiet(self, quiet=0.5, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() - self.last_output < quiet and time.monotonic() < end:
            self.pump(0.05)

    def cpu_ns(self):
        with open(f"/proc/{self.pid}/schedstat") as f:
            return int(f.read().split()[0])

    def send(self, b):
        os.write(self.fd, b)

    def finish(self, timeout=5):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                return status
        os.kill(self.pid, signal.SIGKILL)
        return os.waitpid(self.pid, 0)[1]


def read_stats(path):
    stats = {}
    with open(path) as f:
        for line in f:
            k, v = line.split()
            stats[k] = int(v)
    return stats


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


def main():
    tmp = tempfile.mkdtemp(prefix="terminal_bench_")
    runner = os.path.join(BIN, "terminal_stats_run")
    appform = os.path.join(BIN, "appform")
    if not os.path.exists(runner):
        print("terminal_stats_run not built (needs appform and rosterview)")
        return 1

    # appform: title sequence, then waiting at the first field, then typing.
    stats_file = os.path.join(tmp, "appform.stats")
    run = Run([runner, "appform", stats_file], tmp)
    assert run.wait_text(b"Name:"), "appform did not reach the form"
    run.wait_quiet(0.5)
    before = run.cpu_ns()
    run.pump(5.0)
    cpu_wait_ms = (run.cpu_ns() - before) / 1e6
    print(f"appform waiting at a field: {cpu_wait_ms:.3f} ms of CPU over 5 s")

    latencies = []
    for i in range(200):
        for key in (b"a", b"\x7f"):
            n = len(run.out)
            t = time.monotonic()
            run.send(key)
            while len(run.out) == n and time.monotonic() - t < 1:
                run.pump(0.001)
            latencies.append((time.monotonic() - t) * 1e3)
            run.pump(0.002)
    print(f"keystroke to echo: p50 {pct(latencies, 50):.3f} ms, p99 {pct(latencies, 99):.3f} ms, "
          f"max {max(latencies):.3f} ms over {len(latencies)} keys")
    run.send(b"\x03")
    run.finish()
    s = read_stats(stats_file)
    emulated = s["first_wait_emulated_ns"] / 1e9
    real = s["first_wait_real_ns"] / 1e9
    print(f"title sequence: {real:.4f} s real for {emulated:.4f} s emulated "
          f"({(real / emulated - 1) * 100:+.2f} %)")
    print(f"appform start-up to first frame: {run.first_frame * 1e3:.1f} ms (host's own count "
          f"{s['first_frame_ns'] / 1e6:.1f} ms)")

    # rosterview in the terminal.
    stats_file = os.path.join(tmp, "roster.stats")
    run = Run([runner, "rosterview", stats_file], tmp)
    run.pump(1.0)
    before, t = run.cpu_ns(), time.monotonic()
    run.pump(roster_seconds)
    cpu = (run.cpu_ns() - before) / 1e9 / (time.monotonic() - t)
    run.send(b"x")
    status = run.finish()
    s = read_stats(stats_file)
    rate = s["emulated_frames"] / (s["real_ns"] / 1e9)
    print(f"rosterview over {s['real_ns'] / 1e9:.2f} s: {s['emulated_frames']} emulated frames, "
          f"{rate:.3f} Hz against {FRAME_HZ:.3f} Hz ({(rate / FRAME_HZ - 1) * 100:+.3f} %), "
          f"{s['frames_presented']} frames presented, {s['bytes_written'] / 1e6:.2f} MB written, "
          f"{s['resyncs']} resyncs")
    print(f"rosterview CPU: {cpu * 100:.3f} % of a core")
    print(f"rosterview start-up to first frame: {run.first_frame * 1e3:.1f} ms (host's own count "
          f"{s['first_frame_ns'] / 1e6:.1f} ms); exit status {status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
