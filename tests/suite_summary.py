#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The closing lines of ./dev test: what each pass ran, by kind, what the sanitizer pass leaves
out and why, and the whole time.

  suite_summary.py --pass TITLE BUILD_DIR JUNIT [--pass ...] --left-out FILE --seconds N
Each pass's tests and kinds come from ctest's own list of BUILD_DIR, their results from the
JUnit file its run wrote. A pass with no JUnit file did not run (an earlier one failed)."""
import argparse
import json
import os
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

KINDS = ("unit", "e2e", "browser", "package")


def listed(build_dir):
    """{test name: kind} as ctest lists the build folder's tests."""
    out = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    kinds = {}
    for test in json.loads(out)["tests"]:
        labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
        kinds[test["name"]] = next((k for k in KINDS if k in labels), "no kind")
    return kinds


def results(junit):
    """{test name: (outcome, seconds)}, outcome passed, failed or skipped."""
    found = {}
    for case in ET.parse(junit).getroot().iter("testcase"):
        status = case.get("status")
        outcome = {"run": "passed", "fail": "failed"}.get(status, "skipped")
        found[case.get("name")] = (outcome, float(case.get("time") or 0))
    return found


def duration(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60} min {seconds % 60:02d} s" if seconds >= 60 else f"{seconds} s"


def plural(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pass", dest="passes", nargs=3, action="append", metavar=("TITLE", "BUILD_DIR", "JUNIT"),
                    required=True)
    ap.add_argument("--left-out", required=True, help="NAME<tab>WHY lines, from the first pass's build")
    ap.add_argument("--seconds", type=float, required=True)
    args = ap.parse_args()

    print("dev: what ran")
    ran_passes = []
    totals = {"passed": 0, "failed": 0, "skipped": 0}
    for title, build_dir, junit in args.passes:
        kinds = listed(build_dir)
        if not os.path.exists(junit):
            print(f"  {title}: did not run")
            continue
        ran = results(junit)
        ran_passes.append(kinds)
        counts = {o: sum(1 for r in ran.values() if r[0] == o) for o in ("passed", "failed", "skipped")}
        for o, n in counts.items():
            totals[o] += n
        print(f"  {title}: {plural(len(ran), 'test')}, {counts['passed']} passed, {counts['failed']} failed, "
              f"{counts['skipped']} skipped")
        by_kind = []
        for kind in KINDS + ("no kind",):
            names = [n for n, k in kinds.items() if k == kind and n in ran]
            if names:
                spent = sum(ran[n][1] for n in names)
                by_kind.append(f"{kind} {len(names)} ({duration(spent)})")
        print(f"    by kind (each kind's tests' own times added up): {', '.join(by_kind)}")
        for name, (outcome, _) in sorted(ran.items()):
            if outcome == "failed":
                print(f"    FAILED: {name}")

    if len(ran_passes) > 1:
        why = {}
        with open(args.left_out, encoding="utf-8") as f:
            for line in f:
                if "\t" in line:
                    name, reason = line.rstrip("\n").split("\t", 1)
                    why[name] = reason
        left_out = sorted(set(ran_passes[0]) - set(ran_passes[1]))
        print(f"  the sanitizer pass leaves out {plural(len(left_out), 'test')} that the first runs, and why:")
        groups = {}
        for name in left_out:
            groups.setdefault(why.get(name, "no reason recorded (left_out_under_sanitizers in its folder)"), []).append(name)
        for reason, names in groups.items():
            kinds = sorted({ran_passes[0][n] for n in names})
            print(f"    {len(names)} ({', '.join(kinds)}): {reason}:")
            print(textwrap.fill(" ".join(names), 100, initial_indent="      ", subsequent_indent="      ",
                                break_on_hyphens=False))
    print(f"  total time: {duration(args.seconds)}, both passes and their builds")
    print(f"total: {totals['passed']} passed, {totals['failed']} failed, {totals['skipped']} skipped")


if __name__ == "__main__":
    sys.exit(main())
