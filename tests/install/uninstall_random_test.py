#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Uninstall over random trees: an install of random folders, files and links, then random
harm and change (folders and files swapped for links to a folder elsewhere holding the same
bytes, edits, files of others added, files removed or handed to another user), then uninstall.
Whatever happened, nothing outside what the install wrote is touched, every file the install
wrote and nobody changed is gone, every file kept is named, and the exit code says whether any
was.

    uninstall_random_test.py TOOL [ROUNDS]      SEED=N replays a run
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

NOBODY = 65534


def snapshot(top):
    """Every path under `top` with what it is: a link's target, a file's checksum and owner."""
    out = {}
    for here, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(here, name)
            st = os.lstat(path)
            if os.path.islink(path):
                out[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                out[path] = ("dir",)
            else:
                with open(path, "rb") as f:
                    out[path] = ("file", hashlib.sha256(f.read()).hexdigest(), st.st_uid)
    return out


def make_stage(rnd, stage):
    """A random tree of folders, files and a link or two; returns the files' relative paths."""
    dirs = [""]
    files = []
    for _ in range(rnd.randint(1, 6)):
        parent = rnd.choice(dirs)
        d = os.path.join(parent, f"d{len(dirs)}")
        os.makedirs(os.path.join(stage, d))
        dirs.append(d)
    for i in range(rnd.randint(1, 12)):
        rel = os.path.join(rnd.choice(dirs), f"f{i}")
        with open(os.path.join(stage, rel), "wb") as f:
            f.write(rnd.randbytes(rnd.randint(0, 300)))
        files.append(rel)
    for i in range(rnd.randint(0, 2)):
        rel = os.path.join(rnd.choice(dirs), f"l{i}")
        os.symlink(rnd.choice(["f0", "../elsewhere", "d1/f3"]), os.path.join(stage, rel))
        files.append(rel)
    return [d for d in dirs if d], files


def one_round(tool, rnd, top):
    stage_root = os.path.join(top, "stage")
    prefix = os.path.join(top, "p", "q")
    stage = stage_root + prefix
    os.makedirs(stage)
    dirs, files = make_stage(rnd, stage)
    # A prefix that may be there already, with files of others where the install goes.
    foreign = []
    if rnd.random() < 0.5:
        for d in [""] + rnd.sample(dirs, k=rnd.randint(0, len(dirs))):
            os.makedirs(os.path.join(prefix, d), exist_ok=True)
            path = os.path.join(prefix, d, "theirs")
            with open(path, "w") as f:
                f.write("someone else's")
            foreign.append(path)
    # Elsewhere, the same names and bytes: what a followed link would reach.
    victim = os.path.join(top, "victim")
    shutil.copytree(stage, victim, symlinks=True)
    r = subprocess.run([sys.executable, tool, "install", stage_root, prefix], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr

    must_stay = set()  # paths in the prefix that uninstall must leave as they are
    named = set()  # installed paths that uninstall must name as kept
    gone_reach = set()  # installed paths whose folders became links: nothing there may go
    for rel in files:
        path = os.path.join(prefix, rel)
        roll = rnd.random()
        if roll < 0.15 and not os.path.islink(path):
            with open(path, "ab") as f:
                f.write(b"the user's own line\n")
            must_stay.add(path)
            named.add(rel)
        elif roll < 0.25:
            os.unlink(path)
            os.symlink(os.path.join(victim, rel), path)
            must_stay.add(path)
            named.add(rel)
        elif roll < 0.3:
            os.unlink(path)
        elif roll < 0.38 and os.geteuid() == 0 and not os.path.islink(path):
            os.chown(path, NOBODY, NOBODY)
            must_stay.add(path)
            named.add(rel)
    for d in dirs:
        path = os.path.join(prefix, d)
        if any(d.startswith(g + "/") for g in gone_reach) or not os.path.isdir(path) or os.path.islink(path):
            continue  # under a folder now a link: that is elsewhere
        roll = rnd.random()
        if roll < 0.2:
            extra = os.path.join(path, "added-later")
            with open(extra, "w") as f:
                f.write("added after the install")
            must_stay.add(extra)
        elif roll < 0.35:
            moved = path + ".moved"
            os.rename(path, moved)
            os.symlink(os.path.join(victim, d), path)
            must_stay.add(path)
            gone_reach.add(d)
            for rel in files:
                if rel.startswith(d + "/"):
                    named.add(rel)
    # The prefix and the folder above it are the install's to remove when it made them.
    made = () if foreign else (prefix, os.path.dirname(prefix))
    outside = {p: v for p, v in snapshot(top).items() if not p.startswith(prefix + "/") and p not in made}
    stay = {p: v for p, v in snapshot(prefix).items() if p in must_stay or p in foreign or ".moved" in p}

    r = subprocess.run([sys.executable, tool, "uninstall", prefix + rnd.choice(["", "/", "/."])],
                       capture_output=True, text=True)
    after = snapshot(top)
    problems = []
    for p, v in outside.items():
        if p.startswith(stage_root):
            continue
        if after.get(p) != v:
            problems.append(f"outside the prefix, {p} changed: {v} -> {after.get(p)}")
    for p, v in stay.items():
        if after.get(p) != v:
            problems.append(f"{p} should stay as it was: {v} -> {after.get(p)}")
    kept_lines = [line for line in r.stderr.splitlines() if line.startswith("dev: kept ")]
    for rel in files:
        path = os.path.join(prefix, rel)
        hidden = any(rel.startswith(g + "/") for g in gone_reach)
        if rel in named:
            if not any(line.startswith(f"dev: kept {path}: ") for line in kept_lines):
                problems.append(f"{path} kept without a word: {r.stderr}")
        elif not hidden and os.path.lexists(path):
            problems.append(f"{path}, unchanged, was not removed: {r.stderr}")
    if r.returncode != (1 if kept_lines else 0):
        problems.append(f"exit code {r.returncode} with {len(kept_lines)} files kept: {r.stderr}")
    if not kept_lines and not must_stay and not foreign and os.path.lexists(os.path.join(top, "p")):
        problems.append(f"nothing was kept, yet the folders the install made are left: {r.stderr}")
    return problems


def main():
    tool = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    seed = int(os.environ.get("SEED", random.SystemRandom().randrange(1 << 32)))
    print(f"seed {seed} (replay: SEED={seed} {' '.join(sys.argv)})")
    rnd = random.Random(seed)
    for n in range(rounds):
        with tempfile.TemporaryDirectory(prefix="uninstall-random.") as top:
            os.chmod(top, 0o755)
            problems = one_round(tool, rnd, top)
        if problems:
            print(f"round {n} of seed {seed}:")
            for p in problems:
                print(f"  {p}")
            return 1
    print(f"ok: {rounds} rounds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
