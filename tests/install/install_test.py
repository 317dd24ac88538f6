#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The install rules, into a temporary prefix from the build under test: exactly the four
programs, their manual pages, the user's README, the copyright file, the changelog and the page; the programs run from there and touch
nothing in the source or build tree; the manual pages render without warnings."""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PROGRAMS = []  # the terminal and window builds the build registers (--programs)
PACKAGE = "artgroup-programs"


def native_programs(listing):
    """The executables of programs.txt (PROGRAM HOST EXECUTABLE a line) of the hosts that ship as
    binaries, as hosts.txt beside it (HOST SHIPS BUILT a line) says."""
    with open(os.path.join(os.path.dirname(listing), "hosts.txt")) as f:
        binary = {fields[0] for fields in map(str.split, f) if len(fields) == 3 and fields[1] == "binary"}
    with open(listing) as f:
        return [fields[2] for fields in map(str.split, f) if len(fields) == 3 and fields[1] in binary]


def run_on_pty(argv, keys, cwd, timeout=60):
    """Runs argv on a fresh pseudo-terminal, types keys once it has drawn, returns its status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.execvp(argv[0], argv)
    end = time.monotonic() + timeout
    sent = False
    try:
        while time.monotonic() < end:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            if select.select([fd], [], [], 0.05)[0]:
                try:
                    out = os.read(fd, 65536)
                except OSError:
                    out = b""
                if b"\x1b[6n" in out:
                    os.write(fd, b"\x1b[1;1R")  # the cursor-position answer a terminal gives
                if out and not sent:
                    os.write(fd, keys)
                    sent = True
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        raise AssertionError(f"{argv} did not end within {timeout} s")
    finally:
        os.close(fd)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="install-test-")
        cls.prefix = os.path.join(cls.tmp.name, "prefix")
        subprocess.run(["cmake", "--install", ARGS.build, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def installed(self):
        found = set()
        for root, _, files in os.walk(self.prefix):
            for f in files:
                found.add(os.path.relpath(os.path.join(root, f), self.prefix))
        return found

    def test_installs_exactly_the_programs_pages_readme_and_page(self):
        expected = {f"bin/{p}" for p in PROGRAMS}
        expected |= {f"share/man/man1/{p}.1.gz" for p in PROGRAMS}
        expected |= {f"share/doc/{PACKAGE}/{f}" for f in ("README.md", "door.md", "copyright", "changelog.gz")}
        if ARGS.page:
            # The whole built page, whatever the web build put in its folder.
            page = sorted(f for f in os.listdir(ARGS.page) if os.path.isfile(os.path.join(ARGS.page, f)))
            self.assertTrue({"index.html", "page.js", "appform.wasm", "appform-facts.json"} <= set(page), page)
            expected |= {f"share/{PACKAGE}/page/{f}" for f in page}
            expected.add(f"share/lintian/overrides/{PACKAGE}")
        found = self.installed()
        self.assertEqual(sorted(found - expected), [], "installed, not built")
        self.assertEqual(sorted(expected - found), [], "built, not installed")
        for f in found:
            self.assertFalse(f.endswith((".a", ".h", ".so")), f)
        if ARGS.page:
            for f in page:
                installed = os.path.join(self.prefix, "share", PACKAGE, "page", f)
                with open(os.path.join(ARGS.page, f), "rb") as a, open(installed, "rb") as b:
                    self.assertEqual(a.read(), b.read(), f)
                self.assertEqual(os.stat(installed).st_mode & 0o777, 0o644, f)

    def test_installed_programs_say_their_version_and_licence(self):
        for p in PROGRAMS:
            out = subprocess.run([os.path.join(self.prefix, "bin", p), "--version"], check=True,
                                 capture_output=True, text=True).stdout
            self.assertEqual(out.splitlines()[0], f"{p} {ARGS.version}")
            self.assertRegex(out.splitlines()[1], r"^License: GPL-2\.0-or-later\b")

    def test_user_readme_is_the_users(self):
        with open(os.path.join(self.prefix, "share", "doc", PACKAGE, "README.md")) as f:
            text = f.read()
        # Short (a few pages: it now also covers the doors, hosting the page and what happens
        # to an existing file), with no pictures that are not shipped, and it says what a user
        # needs.
        self.assertLess(len(text.split()), 1300)
        self.assertNotIn("](docs/", text)
        for needed in ("-ZANT.APP", "Exit codes", "255", "Press Enter", "share/artgroup-programs/page",
                       "GPL"):
            self.assertIn(needed, text)

    def test_installed_programs_need_nothing_from_the_trees(self):
        # No run path into the build, and every library from the system.
        for p in PROGRAMS:
            exe = os.path.join(self.prefix, "bin", p)
            dynamic = subprocess.run(["readelf", "-d", exe], check=True, capture_output=True, text=True).stdout
            self.assertNotIn("RUNPATH", dynamic)
            self.assertNotIn("RPATH", dynamic)
            libs = subprocess.run(["ldd", exe], check=True, capture_output=True, text=True).stdout
            self.assertNotIn("not found", libs)
            for tree in (ARGS.source, ARGS.build):
                self.assertNotIn(os.path.realpath(tree), libs)
        # A whole form, filled in by Enters alone, on a terminal: every file the program
        # opens or looks at lies outside the source and build trees.
        work = os.path.join(self.tmp.name, "work")
        os.mkdir(work)
        trace = os.path.join(self.tmp.name, "trace")
        status = run_on_pty(["strace", "-f", "-qq", "-e", "trace=%file", "-o", trace,
                             os.path.join(self.prefix, "bin", "appform")], b"\r" * 8, work)
        self.assertEqual(status, 0)
        with open(os.path.join(work, "-ZANT.APP"), "rb") as f:
            written = f.read()
        self.assertTrue(written.endswith(b"\r\n"), written)  # complete: its last line ended
        with open(trace) as f:
            calls = f.read()
        self.assertIn("-ZANT.APP", calls)  # the trace does see the program's own files
        for tree in (ARGS.source, ARGS.build):
            self.assertNotIn(os.path.realpath(tree), calls)

    def test_manual_pages_render(self):
        for p in PROGRAMS:
            page = os.path.join(self.prefix, "share", "man", "man1", f"{p}.1.gz")
            r = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "", p)
            text = re.sub(".\b", "", r.stdout)  # no overstruck bold and underline
            for section in ("NAME", "SYNOPSIS", "KEYS", "FILES", "EXIT STATUS", "BUILDS"):
                self.assertRegex(text, rf"(?m)^{section}$", f"{p}: {section}")
            self.assertTrue(text.startswith(p.upper() + "(1)"), text[:80])
            self.assertIn(f"{p} [--help|-h|--version]", text)
            # The footer: the version and the date of the changelog's latest entry.
            self.assertRegex(text.rstrip().splitlines()[-1],
                             rf"^artgroup-programs {re.escape(ARGS.version)} +\d{{4}}-\d\d-\d\d +{p.upper()}\(1\)$")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--page", default="")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--programs", required=True, help="the build's programs.txt")
    ARGS, rest = parser.parse_known_args()
    PROGRAMS.extend(native_programs(ARGS.programs))
    if not PROGRAMS:
        sys.exit(f"{ARGS.programs} lists no programs")
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
