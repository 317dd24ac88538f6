#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Programs side by side, each in its own 80x25 pseudo-terminal that answers the host's queries,
so they share the machine's load: the CPU of each over the same seconds, medians over rounds.

usage: bench/terminal/side_by_side.py SECONDS ROUNDS PROGRAM...   (e.g. an older and a newer rosterview)
"""
import os, select, sys, time, statistics
import pty_program
secs = float(sys.argv[1]); rounds = int(sys.argv[2]); bins = sys.argv[3:]
res = {b: [] for b in bins}
for rnd in range(rounds):
    runs = []
    for b in bins:
        pid, fd = pty_program.spawn([b])
        runs.append({"b": b, "pid": pid, "fd": fd, "tail": b""})
    def pump(t):
        end = time.monotonic() + t
        while True:
            left = end - time.monotonic()
            if left <= 0: return
            r, _, _ = select.select([x["fd"] for x in runs], [], [], left)
            for x in runs:
                if x["fd"] in r:
                    try: data = os.read(x["fd"], 65536)
                    except OSError: continue
                    seen = x["tail"] + data
                    for q, a in ((b"\x1b[c", b"\x1b[?62;22c"), (b"\x1b[6n", b"\x1b[1;1R")):
                        os.write(x["fd"], a * (seen.count(q) - x["tail"].count(q)))
                    x["tail"] = seen[-4:]
    def cpu(pid):
        with open(f"/proc/{pid}/schedstat") as f: return int(f.read().split()[0])
    pump(1.0)
    c0 = [cpu(x["pid"]) for x in runs]; t0 = time.monotonic()
    pump(secs)
    c1 = [cpu(x["pid"]) for x in runs]; t1 = time.monotonic()
    line = []
    for x, a, b in zip(runs, c0, c1):
        v = 100 * (b - a) / 1e9 / (t1 - t0); res[x["b"]].append(v); line.append(f"{v:.3f}")
        os.write(x["fd"], b"x")
    print("round", rnd + 1, " ".join(line), flush=True)
    pump(0.5)
    for x in runs:
        os.waitpid(x["pid"], 0); os.close(x["fd"])
for b in bins:
    print(f"{b}: median {statistics.median(res[b]):.3f} %  runs {' '.join(f'{v:.3f}' for v in res[b])}")
