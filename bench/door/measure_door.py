#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The doors' figures, over a loopback connection the script plays the board and the caller for.

usage: bench/door/measure_door.py [BUILD_DIR] [SECONDS] [RUNS]

- rosterview-door's wake-ups and CPU while the roster bounces, on a telnet socket at no baud
  limit, beside rosterview's on an 80x25 pseudo-terminal (the terminal host);
- bytes a second of the bounce at 2400, 9600 and 38400 baud and unlimited;
- how long appform-door's title takes at each: from the start until the first field's prompt.

A wake-up is a context switch of any of the process's threads (/proc/PID/task/*/status); CPU is
their run time (schedstat) in % of one core. Each figure is taken RUNS times; the last line of
each gives the medians.
"""
import os, select, signal, socket, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
import pty_program  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from proc_stats import cpu_ns, switches  # noqa: E402
from statistics import median  # noqa: E402

args = sys.argv[1:]
BUILD = os.path.abspath(args[0] if args else "build")
SECONDS = float(args[1]) if len(args) > 1 else 10
RUNS = int(args[2]) if len(args) > 2 else 3
WARMUP = 2.0
BIN = os.path.join(BUILD, "bin")
TITLE_LIMIT = 180.0


class Call:
    """A door started as a board starts it, on one end of a socket pair; the script is the caller."""

    def __init__(self, door, baud, work):
        self.caller, board = socket.socketpair()
        os.set_inheritable(board.fileno(), True)
        drop = os.path.join(work, "door32.sys")
        with open(drop, "w", newline="") as f:
            f.write("".join(x + "\r\n" for x in ["2", str(board.fileno()), str(baud), "Bench", "1", "Bench Caller",
                                                  "Bench", "10", "30", "1", "1"]))
        self.proc = subprocess.Popen([os.path.join(BIN, door), drop], cwd=work, pass_fds=(board.fileno(),))
        board.close()
        self.caller.setblocking(False)
        self.got = bytearray()

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            r, _, _ = select.select([self.caller], [], [], max(0.0, left))
            if r:
                try:
                    data = self.caller.recv(65536)
                except BlockingIOError:
                    data = b"x"
                if not data:
                    return
                self.got += data
            if left <= 0:
                return

    def end(self):
        try:
            self.caller.send(b"q")
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.caller.close()


def sample(pid, seconds, pump):
    s0, c0, t0 = switches(pid), cpu_ns(pid), time.monotonic()
    pump(seconds)
    t = time.monotonic() - t0
    return (switches(pid) - s0) / t, 100 * (cpu_ns(pid) - c0) / (t * 1e9)


def door_bounce(baud):
    with tempfile.TemporaryDirectory() as work:
        call = Call("rosterview-door", baud, work)
        call.pump(WARMUP)
        before = len(call.got)
        t0 = time.monotonic()
        wakeups, cpu = sample(call.proc.pid, SECONDS, call.pump)
        rate = (len(call.got) - before) / (time.monotonic() - t0)
        call.end()
        return wakeups, cpu, rate


def terminal_bounce():
    with tempfile.TemporaryDirectory() as cwd:
        pid, fd = pty_program.spawn([os.path.join(BIN, "rosterview")], cwd)

        def pump(seconds):
            end = time.monotonic() + seconds
            while (left := end - time.monotonic()) > 0:
                r, _, _ = select.select([fd], [], [], left)
                if not r:
                    continue
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return
                # Answers the host's queries as a terminal does.
                for query, answer in ((b"\x1b[c", b"\x1b[?62;22c"), (b"\x1b[6n", b"\x1b[1;1R")):
                    if query in data:
                        os.write(fd, answer * data.count(query))

        pump(WARMUP)
        result = sample(pid, SECONDS, pump)
        os.write(fd, b"q")
        try:
            pump(1)
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (OSError, ChildProcessError):
            pass
        os.close(fd)
        return result


def title_time(baud):
    """Seconds from the start to the first prompt, and the bytes sent by then."""
    with tempfile.TemporaryDirectory() as work:
        call = Call("appform-door", baud, work)
        t0 = time.monotonic()
        while b"Real Name:" not in call.got and time.monotonic() - t0 < TITLE_LIMIT:
            call.pump(0.05)
        took = time.monotonic() - t0
        sent = len(call.got)
        call.proc.kill()
        call.proc.wait()
        call.caller.close()
        return took, sent


def main():
    print(f"(medians of {RUNS} runs of {SECONDS:g} s; a loaded machine makes every figure noisy)")
    runs = [terminal_bounce() for _ in range(RUNS)]
    print(f"terminal rosterview (pty): {median([r[0] for r in runs]):.1f} wake-ups/s, "
          f"{median([r[1] for r in runs]):.2f} % of one core")
    runs = [door_bounce(0) for _ in range(RUNS)]
    print(f"rosterview-door (telnet socket, unlimited): {median([r[0] for r in runs]):.1f} wake-ups/s, "
          f"{median([r[1] for r in runs]):.2f} % of one core")
    for baud in (2400, 9600, 38400, 0):
        label = f"{baud} baud" if baud else "unlimited"
        bounce = [door_bounce(baud) for _ in range(RUNS)]
        titles = [title_time(baud) for _ in range(RUNS)]
        print(f"{label}: roster bounce {median([r[2] for r in bounce]):.0f} bytes/s "
              f"({median([r[0] for r in bounce]):.1f} wake-ups/s, {median([r[1] for r in bounce]):.2f} % CPU); "
              f"title to the first prompt {median([t[0] for t in titles]):.2f} s, "
              f"{median([t[1] for t in titles]):.0f} bytes", flush=True)


if __name__ == "__main__":
    main()
