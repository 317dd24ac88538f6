#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""How long a window program takes to end after one close, as a window manager sends it (a
WM_DELETE_WINDOW client message from a client that stays connected until the server has taken
it), at a random moment after the window shows.

usage: bench/wakeups/close_latency.py BUILD_DIR [CLOSES] [PROGRAM...]

CLOSES per program (100), each in a fresh directory, under an Xvfb of its own without a window
manager; appform-window is closed 0.1-6 s after its window shows (the title, its fades and
hold, the first field), rosterview-window 0.1-3 s after (the bounce). The program
"appform-window-notice" is appform-window filled in first (XTEST keys), then closed 0-2.5 s
after the last Enter (the fades to the notice, the notice). Prints every close whose
exit code is not 255, then the median and worst latency per program. Exit status 1 when any
close was not answered with 255 within 1 s. Needs Xvfb, xdotool and python3-xlib.
"""
import os, random, select, subprocess, sys, tempfile, time

from Xlib import X, display, protocol

bin_dir = os.path.join(os.path.abspath(sys.argv[1]), "bin")
closes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
programs = sys.argv[3:] or ["appform-window", "rosterview-window", "appform-window-notice"]
LATEST = {"appform-window": 6.0, "rosterview-window": 3.0, "appform-window-notice": 2.5}
FIELDS = ["Ada", "Pixie", "Harbour", "ANSI", "Ten", "Twelve", "5552014477"]


def window_of(pid, env):
    for _ in range(100):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        if ids:
            return int(ids[-1])
        time.sleep(0.05)
    return None


def close(d, win):
    w = d.create_resource_object("window", win)
    w.send_event(protocol.event.ClientMessage(
        window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
        data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])), event_mask=0)
    d.sync()  # the server has taken it: a client that hangs up at once may have it dropped


r, w = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        pass_fds=(w,), stderr=subprocess.DEVNULL)
os.close(w)
disp = ":" + os.read(r, 16).decode().strip()
os.close(r)
env = dict(os.environ, DISPLAY=disp, SDL_AUDIODRIVER="dummy")
failed = 0
try:
    d = display.Display(disp)
    for prog in programs:
        took = []
        at_notice = 0  # closes that found the form complete, its file written
        for i in range(closes):
            with tempfile.TemporaryDirectory() as cwd:
                notice = prog.endswith("-notice")
                p = subprocess.Popen([os.path.join(bin_dir, prog.removesuffix("-notice"))], cwd=cwd, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                pidfd = os.pidfd_open(p.pid)
                win = window_of(p.pid, env)
                if notice:
                    time.sleep(5.0)  # the title and its fades
                    subprocess.run(["xdotool", "windowfocus", "--sync", str(win)], env=env)
                    for f in FIELDS:
                        subprocess.run(["xdotool", "type", "--delay", "20", f], env=env)
                        subprocess.run(["xdotool", "key", "Return"], env=env)
                delay = random.uniform(0.0 if notice else 0.1, LATEST.get(prog, 3.0))
                time.sleep(delay)
                at_notice += os.path.exists(os.path.join(cwd, "-ZANT.APP"))
                t = time.monotonic()
                close(d, win)
                ended = select.select([pidfd], [], [], 1.0)[0]
                latency = time.monotonic() - t
                if not ended:
                    p.kill()
                p.wait()
                os.close(pidfd)
                code = p.returncode if ended else "not ended"
                if code != 255:
                    failed += 1
                    print(f"{prog} close {delay:.2f} s after it showed: {code} after {latency * 1000:.0f} ms", flush=True)
                took.append(latency)
        took.sort()
        print(f"{prog}: {len(took)} closes, median {1000 * took[len(took) // 2]:.1f} ms, worst {1000 * took[-1]:.1f} ms"
              + (f", {at_notice} with the form complete" if at_notice else ""), flush=True)
finally:
    xvfb.terminate()
    xvfb.wait()
sys.exit(1 if failed else 0)
