#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Puts what one measuring command printed into the figures file, as that command's section,
with when, on which commit and on what machine it ran; the other sections stay as they are.

usage: bench/figures.py FILE NAME COMMAND WHAT EXIT_CODE SECONDS LOAD_BEFORE COMMIT [--known N,N,...] < OUTPUT

COMMIT is what the measured build was built from (./dev bench takes it before it builds).

--known names every section ./dev bench can write, in its order: a section of another name (a
measure since taken out) is dropped, and the sections are put in that order.
"""
import os
import platform
import re
import sys
import time

HEADER = """# Figures

Written by `./dev bench`; `./dev bench NAME...` writes only those sections again. Do not edit it
by hand: each section is what its command printed, with the commit, date and machine it ran on
and how loaded that machine was (the load average counts runnable tasks; on a machine shared
with other builds single runs vary, so the commands take medians). What each figure aims at is
in `design.md`, "Costs and choices". History is git's: `git log -p docs/figures.md`.
"""
SECTION = re.compile(r"^## ([^\s:]+)", re.M)


def sections(text):
    """The file's sections by name, each its whole text from its heading on."""
    marks = list(SECTION.finditer(text))
    return {m.group(1): text[m.start():(marks[i + 1].start() if i + 1 < len(marks) else len(text))].rstrip() + "\n"
            for i, m in enumerate(marks)}


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "")
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(next(line.split()[1] for line in f if line.startswith("MemTotal")))
            memory = f", {kb / 1024 / 1024:.0f} GiB"
    except (OSError, StopIteration, ValueError):
        pass
    return f"{model or platform.machine()}, {os.cpu_count()} cores{memory}, {platform.system()} {platform.release()}"


def main():
    args = sys.argv[1:]
    known = []
    if "--known" in args:
        at = args.index("--known")
        known = [n for n in args[at + 1].split(",") if n]
        del args[at:at + 2]
    if len(args) != 8:
        sys.exit(__doc__.strip())
    path, name, command, what, code, seconds, load_before, commit = args
    output = sys.stdin.read().rstrip("\n")
    load_after = open("/proc/loadavg").read().split()[0] if os.path.exists("/proc/loadavg") else "?"
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    fence = "~~~~" if "```" in output else "```"
    section = (f"## {name}: {what}\n\n"
               f"`{command}`, {when}, commit {commit}; {machine()}; load average {load_before} at the start, "
               f"{load_after} at the end; {float(seconds):.0f} s."
               + ("" if code == "0" else f" **It exited with {code}**: what it printed is below, but a figure may be missing.")
               + f"\n\n{fence}\n{output}\n{fence}\n")
    try:
        with open(path) as f:
            have = sections(f.read())
    except FileNotFoundError:
        have = {}
    have[name] = section
    order = known or list(have)
    if name not in order:
        order.append(name)
    body = "\n".join(have[n] for n in order if n in have)
    tmp = path + ".new"
    with open(tmp, "w") as f:
        f.write(HEADER + "\n" + body)
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
