#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes imported_roster.ans, the picture the terminal test builds a viewer from: 46 rows,
row r reading "row NN" at column (r % 7) * 3 + 1 in a colour of its own, reached by cursor
moves, with a few rows drawn otherwise: row 10 by a cursor position, row 20 a full row that
wraps, row 30 with a saved and restored cursor. The test knows the rows by the same rule.

    make_imported_roster.py > imported_roster.ans
"""
import sys


def sauce(title, data_size):
    rec = b"SAUCE00" + title.ljust(35).encode() + b"".ljust(20) + b"Zantaru".ljust(20) + b"20261226"
    rec += data_size.to_bytes(4, "little") + bytes([1, 1]) + (80).to_bytes(2, "little") + (46).to_bytes(2, "little")
    rec += bytes(4) + bytes([0, 0]) + b"IBM VGA".ljust(22, b"\0")
    assert len(rec) == 128
    return rec


out = b"\x1b[2J"
for r in range(1, 47):
    colour = b"\x1b[0;%dm" % (90 + r % 7 + 1) if r % 5 == 0 else b"\x1b[0;%dm" % (31 + r % 7)
    out += colour
    if r == 10:
        out += b"\x1b[10;5Hrow 10\r\n"
    elif r == 20:
        out += b"row 20" + b"=" * 74  # the wrap moves on
    elif r == 30:
        out += b"\x1b[s\x1b[40Cright\x1b[urow 30\r\n"
    else:
        if r % 7:
            out += b"\x1b[%dC" % ((r % 7) * 3)
        out += b"row %02d" % r + (b" end" if r == 46 else b"\r\n")
out += b"\x1b[0m"
sys.stdout.buffer.write(out + b"\x1a" + sauce("Imported roster", len(out)))
