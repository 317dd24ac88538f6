#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Wake-ups and CPU of the real-time hosts while rosterview bounces, over the steady part of a run.

usage: [SIZES="default 720x400 1920x1080"] [SCREEN=2560x1440] [HOSTS="terminal window dosbox"] \
         bench/wakeups/measure_wakeups.py [BUILD_DIR] [SECONDS] [RUNS]

- terminal: rosterview on an 80x25 pseudo-terminal whose output is read as a terminal would
- window: rosterview in the window it opens with, in a 720x400 window and in a 1920x1080 one, as
  full screen on a 1920x1080 monitor has it (measure_window; SIZES picks others), under an Xvfb of
  its own whose screen (SCREEN) holds each window whole, with the display server's CPU beside the
  program's and the frames presented a second
- where dosbox and nasm are installed: DOSBox running bounce.asm (the same CRT controller
  registers set each retrace) in the window it opens with (720x400), under the same Xvfb

A wake-up is a context switch of any of the process's threads (voluntary and not, from
/proc/PID/task/*/status); CPU is their run time (schedstat) in % of one core. Each figure is taken
RUNS times; the last line of each gives the medians.
"""
import os, re, select, shutil, signal, subprocess, sys, tempfile, time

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
SIZES = os.environ.get("SIZES", "default 720x400 1920x1080").split()
SCREEN = os.environ.get("SCREEN", "2560x1440")
HOSTS = os.environ.get("HOSTS", "terminal window dosbox").split()


def sample(pids, seconds, pump=None):
    """Wake-ups/s of pids[0], and CPU % of each pid, over `seconds`."""
    s0, c0, t0 = switches(pids[0]), [cpu_ns(p) for p in pids], time.monotonic()
    end = t0 + seconds
    while time.monotonic() < end:
        if pump:
            pump(end - time.monotonic())
        else:
            time.sleep(end - time.monotonic())
    t = time.monotonic() - t0
    return (switches(pids[0]) - s0) / t, [100 * (cpu_ns(p) - c) / (t * 1e9) for p, c in zip(pids, c0)]


def report(label, results, names):
    """Prints each run and the medians; returns the median of the CPU of all `names` together."""
    def frames(r):
        return f"; {r[2]:.1f} frames/s presented" if len(r) > 2 else ""
    for i, r in enumerate(results):
        print(f"{label} run {i + 1}: {r[0]:.1f} wake-ups/s; " + ", ".join(f"{n} {c:.2f} %" for n, c in zip(names, r[1]))
              + frames(r))
    cpus = [median([r[1][k] for r in results]) for k in range(len(names))]
    together = median([sum(r[1]) for r in results])
    shown = f"; {median([r[2] for r in results]):.1f} frames/s presented" if len(results[0]) > 2 else ""
    print(f"{label} median of {len(results)}: {median([r[0] for r in results]):.1f} wake-ups/s; "
          + ", ".join(f"{n} {c:.2f} %" for n, c in zip(names, cpus))
          + (f", together {together:.2f} %" if len(names) > 1 else "") + " of one core" + shown, flush=True)
    return together


def terminal_run():
    with tempfile.TemporaryDirectory() as cwd:
        pid, fd = pty_program.spawn([os.path.join(BIN, "rosterview")], cwd)

        def pump(left):
            r, _, _ = select.select([fd], [], [], max(0.0, left))
            if r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return
                # Answers the host's queries as a terminal does.
                for query, answer in ((b"\x1b[c", b"\x1b[?62;22c"), (b"\x1b[6n", b"\x1b[1;1R")):
                    if query in data:
                        os.write(fd, answer * data.count(query))

        end = time.monotonic() + WARMUP
        while time.monotonic() < end:
            pump(end - time.monotonic())
        result = sample([pid], SECONDS, pump)
        os.write(fd, b"q")
        end = time.monotonic() + 3
        while time.monotonic() < end and os.waitpid(pid, os.WNOHANG) == (0, 0):
            pump(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (OSError, ChildProcessError):
            pass
        os.close(fd)
        return result


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", SCREEN + "x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = os.read(r, 16).decode().strip()
    os.close(r)
    return xvfb, ":" + number


def window_run(xvfb, display, width, height):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    seconds = WARMUP + SECONDS + 1
    p = subprocess.Popen([os.path.join(BIN, "measure_window"), str(width), str(height), str(WARMUP), str(seconds)],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    time.sleep(WARMUP)
    result = sample([p.pid, xvfb.pid], SECONDS)
    out, _ = p.communicate()
    presented = re.search(r"presented \(([0-9.]+)/s", out)
    return result + (float(presented.group(1)) if presented else float("nan"),)


def dosbox_run(xvfb, display, dosbox_com):
    with tempfile.TemporaryDirectory() as cwd:
        conf = os.path.join(cwd, "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\noutput=surface\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[dosbox]\nmachine=vgaonly\n")
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        com = os.path.abspath(dosbox_com)
        p = subprocess.Popen(["dosbox", "-conf", conf, "-c", f"mount c {os.path.dirname(com)}", "-c", "c:",
                              "-c", os.path.basename(com)], env=env, cwd=cwd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(WARMUP + 1)
        result = sample([p.pid, xvfb.pid], SECONDS)
        p.kill()
        p.wait()
        return result


if "terminal" in HOSTS:
    report("terminal rosterview", [terminal_run() for _ in range(RUNS)], ["program"])
if os.path.exists(os.path.join(BIN, "measure_window")):
    xvfb, display = start_xvfb()
    try:
        # Each size and DOSBox in turn, run after run, so that the load of the machine falls on
        # them alike.
        items = [s for s in SIZES if "window" in HOSTS]
        dosbox = "dosbox" in HOSTS and shutil.which("dosbox") and shutil.which("nasm")
        if "dosbox" in HOSTS and not dosbox:
            print("DOSBox: dosbox or nasm is not installed, skipped")
        results = {item: [] for item in items + (["dosbox"] if dosbox else [])}
        with tempfile.TemporaryDirectory() as work:
            com = os.path.join(work, "BOUNCE.COM")
            if dosbox:
                subprocess.run(["nasm", "-f", "bin", "-o", com,
                                os.path.join(os.path.dirname(os.path.abspath(__file__)), "bounce.asm")], check=True)
            for _ in range(RUNS):
                for item in results:
                    if item == "dosbox":
                        results[item].append(dosbox_run(xvfb, display, com))
                    else:
                        w, h = (0, 0) if item == "default" else map(int, item.split("x"))
                        results[item].append(window_run(xvfb, display, w, h))
        base = report("DOSBox bounce, 720x400", results["dosbox"], ["DOSBox", "Xvfb"]) if dosbox else None
        for item in items:
            label = "default size" if item == "default" else item
            together = report(f"window rosterview, {label}", results[item], ["program", "Xvfb"])
            if base:
                print(f"window rosterview, {label}: {together / base:.2f}x DOSBox's bounce (program and Xvfb)")
    finally:
        xvfb.terminate()
        xvfb.wait()
else:
    print("window: measure_window is not built, skipped")
