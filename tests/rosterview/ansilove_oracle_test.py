#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The roster's exports drawn by ansilove, a renderer of ANSI and binary text art that no one
here wrote: the ANSI (and the XBin) written from a picture must draw the same pixels as the
BIN it came from.

    ansilove_oracle_test.py TOOL ROSTER_TXT

Two pictures: the roster the build reads, and a busy one with every attribute and every
glyph an ANSI file can hold. Then the ANSI art that Debian ships with ansilove, none of it 46
rows: each imported (a taller one from its first row and from its last possible one), exported
as BIN, must draw the rows it took as ansilove draws them in the original, and the rows it
padded blank. ansilove's own readers differ on attribute bit 7 (its BIN reader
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


def examples():
    """The .ans files of Debian's ansilove package, as dpkg lists them."""
    r = subprocess.run(["dpkg", "-L", "ansilove"], capture_output=True, text=True)
    return sorted(line for line in r.stdout.splitlines() if "/examples/" in line and line.endswith(".ans"))


def crop(png, out, top_row, rows):
    run("convert", png, "-crop", f"640x{16 * rows}+0+{16 * top_row}", "+repage", out)
    return out


def height_rows(png):
    return int(run("identify", "-format", "%h", png)) // 16


def check_examples(tool, roster, tmp):
    """Each example through import and export, against ansilove's drawing of the original."""
    failures = 0
    files = examples()
    if not files:
        print("no examples in Debian's ansilove package: nothing to check")
        return 1
    for n, original in enumerate(files):
        name = os.path.basename(original)
        want = draw(original, os.path.join(tmp, f"ex{n}.png"), 8)
        rows = height_rows(want)
        for first in sorted({1, max(1, rows - 45)}):
            txt = os.path.join(tmp, f"ex{n}-{first}.txt")
            shutil.copy(roster, txt)
            line = run(tool, "import", "--first-row", str(first), txt, original)
            exported = os.path.join(tmp, f"ex{n}-{first}.bin")
            run(tool, "export", txt, exported, "20261226")
            got = draw(exported, os.path.join(tmp, f"ex{n}-{first}.png"), 8, 80)
            taken = min(46, rows - first + 1)
            diff = differing_pixels(crop(want, os.path.join(tmp, "w.png"), first - 1, taken),
                                    crop(got, os.path.join(tmp, "g.png"), 0, taken))
            print(f"{name}, {rows} rows, from row {first}: {diff} pixels of the {taken} rows taken differ; "
                  f"the tool said: {line.strip()}")
            failures += diff != 0
            if taken < 46:
                run("convert", "-size", f"640x{16 * (46 - taken)}", "xc:black", os.path.join(tmp, "black.png"))
                lit = differing_pixels(os.path.join(tmp, "black.png"),
                                       crop(got, os.path.join(tmp, "pad.png"), taken, 46 - taken))
                print(f"{name}: {lit} pixels lit in the {46 - taken} rows padded")
                failures += lit != 0
    return failures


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
        failures += check_examples(tool, roster, tmp)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
