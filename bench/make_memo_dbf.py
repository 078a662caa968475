#!/usr/bin/env python3
"""Writes a dBase III table with a .dbt memo file from a CSV, its records repeated up to N,
independently of Quillora's writer.

usage: make_memo_dbf.py CSV N PATH.dbf COLUMN=NAME:TYPE[:LENGTH]...
TYPE is C (text of LENGTH), D (a dd/mm/yyyy date) or M (memo); CSV columns not named are left out.
"""
import csv
import datetime
import struct
import sys

source, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
columns = []
for spec in sys.argv[4:]:
    column, rest = spec.split("=", 1)
    parts = rest.split(":")
    length = {"D": 8, "M": 10}.get(parts[1], int(parts[2]) if len(parts) > 2 else 0)
    columns.append((column, parts[0], parts[1], length))

with open(source, newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))

record_length = 1 + sum(c[3] for c in columns)
header_length = 32 + 32 * len(columns) + 1
today = datetime.date.today()

# Memos in blocks of 512 bytes after a header block, each ended by two 0x1A; every record has
# its own (readers take a block shared by two records for damage).
memo_out = open(path[:-4] + ".dbt", "wb") if any(c[2] == "M" for c in columns) else None
memo_next = 1
if memo_out:
    memo_out.write(b"\0" * 512)


def memo(text):
    global memo_next
    if not text:
        return b" " * 10
    data = text.encode("cp1252") + b"\x1a\x1a"
    data += b"\0" * (-len(data) % 512)
    memo_out.write(data)
    block = memo_next
    memo_next += len(data) // 512
    return str(block).rjust(10).encode("ascii")


def value(row, column, kind, length):
    text = row.get(column, "")
    if kind == "C":
        return text.encode("cp1252")[:length].ljust(length)
    if kind == "D":
        if not text:
            return b" " * 8
        d, m, y = text.split("/")
        return (y + m + d).encode("ascii")
    return memo(text)


with open(path, "wb") as out:
    out.write(struct.pack("<BBBBIHH20x", 0x83 if memo_out else 0x03, today.year - 1900, today.month, today.day,
                          count, header_length, record_length))
    for column, name, kind, length in columns:
        out.write(struct.pack("<11sc4xBB14x", name.encode("ascii"), kind.encode("ascii"), length, 0))
    out.write(b"\r")
    chunk = []
    for i in range(count):
        row = rows[i % len(rows)]
        chunk.append(b" " + b"".join(value(row, column, kind, length) for column, name, kind, length in columns))
        if len(chunk) == 10000:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
    out.write(b"\x1a")
if memo_out:
    memo_out.seek(0)
    memo_out.write(struct.pack("<I", memo_next))
    memo_out.close()
