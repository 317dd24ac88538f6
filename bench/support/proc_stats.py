# SPDX-License-Identifier: GPL-2.0-or-later
"""What /proc says of a running process, all its threads added up: wake-ups and CPU time."""
import os


def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def switches(pid):
    """Context switches, voluntary and not: each is a wake-up of one of its threads."""
    n = 0
    for t in tasks(pid):
        try:
            for line in open(f"/proc/{pid}/task/{t}/status"):
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    n += int(line.split()[1])
        except OSError:
            pass
    return n


def cpu_ns(pid):
    """Nanoseconds on a CPU (schedstat)."""
    n = 0
    for t in tasks(pid):
        try:
            n += int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
        except OSError:
            pass
    return n
