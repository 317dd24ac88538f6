#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The roster's exports drawn by ansilove, a renderer of ANSI and binary text art that no one
here wrote: the ANSI (and the XBin) written from a picture must draw the same pixels as the
BIN it came from.

    ansilove_oracle_test.py TOOL ROSTER_TXT

Two pictures: the roster the build reads, and a busy one with every attribute and every
glyph an ANSI file can hold. ansilove's own readers differ on attribute bit 7 (its BIN reader
draws a blink on black over dark grey where its ANSI reader draws black; its XBin reader
draws every blink as a bright background whatever the header says), so the busy picture
leaves those cells out of the comparisons they would spoil.
"""
import os
import shutil
import subprocess
import sys
import tempfile

CONTROLS = {0x09, 0x0A, 0x0D, 0x1A, 0x1B}  # bytes ANSI readers act on


def busy_bin(skip_attribute):
    """Every attribute in turn, then in a fixed random order, so that the pen changes from
    every colour to many others; glyphs likewise."""
    import random
    rnd = random.Random(25)
    attrs = [a for a in range(256) if not skip_attribute(a)]
    glyphs = [g for g in range(256) if g not in CONTROLS]
    out = bytearray()
    for i in range(80 * 46):
        attr = attrs[i % len(attrs)] if i < 2 * len(attrs) else rnd.choice(attrs)
        glyph = glyphs[i % len(glyphs)] if i < len(glyphs) else rnd.choice(glyphs)
        out += bytes([glyph, attr])
    return bytes(out)


def run(*args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({r.returncode}): {r.stdout}{r.stderr}")
    return r.stdout


def draw(path, png, bits, columns=None):
    args = ["ansilove", "-q", "-b", str(bits), "-o", png]
    if columns:
        args += ["-c", str(columns)]  # ansilove does not take a BIN's width from SAUCE
    run(*args, path)
    return png


def differing_pixels(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    if r.returncode > 1:
        sys.exit(f"compare {a} {b}: {r.stderr}")
    return int(float(r.stderr.split()[0]))


def main():
    tool, roster = sys.argv[1], sys.argv[2]
    if not shutil.which("ansilove") or not shutil.which("compare"):
        print("ansilove or ImageMagick's compare is missing (./dev installs them)")
        return 77
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        cases = [("the roster", roster, None, None)]
        for name, skip, formats in (
            ("busy, ANSI", lambda a: 0x80 <= a <= 0x8F, ("ans",)),
            ("busy, XBin", lambda a: a >= 0x80, ("xb",)),
        ):
            source = os.path.join(tmp, name.replace(", ", "-") + ".bin")
            with open(source, "wb") as f:
                f.write(busy_bin(skip))
            txt = source + ".txt"
            run(tool, "import", txt, source)
            cases.append((name, txt, source, formats))
        for name, txt, original, formats in cases:
            base = os.path.join(tmp, name.replace(" ", "-").replace(",", ""))
            for ext in ("ans", "bin", "xb"):
                run(tool, "export", txt, f"{base}.{ext}", "20261226")
            origin = original or f"{base}.bin"
            for ext in formats or ("ans", "xb"):
                # ansilove draws XBin 8 dots wide only; ANSI and BIN both ways.
                for bits in (8,) if ext == "xb" else (8, 9):
                    want = draw(origin, f"{base}-bin{bits}.png", bits, 80)
                    got = draw(f"{base}.{ext}", f"{base}-{ext}{bits}.png", bits)
                    n = differing_pixels(want, got)
                    print(f"{name}: {ext.upper()} against the BIN, {bits} dots: {n} pixels differ")
                    failures += n != 0
            if original:
                # The exported BIN is the original's cells and a SAUCE record.
                n = differing_pixels(draw(original, f"{base}-o.png", 9, 80), draw(f"{base}.bin", f"{base}-e.png", 9, 80))
                print(f"{name}: exported BIN against the imported one: {n} pixels differ")
                failures += n != 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
