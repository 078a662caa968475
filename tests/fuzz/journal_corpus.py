#!/usr/bin/env python3
"""Seed journals for the journal fuzz target: the records an interrupted run, a finished run and
an undo leave, in the layout of the rollback journal (see tables/io/JournalFormat.h)."""
import struct
import sys
import zlib
from pathlib import Path


def record(kind, payload):
    head = struct.pack('<BI', kind, len(payload)) + payload
    return head + struct.pack('<I', zlib.crc32(head) & 0xFFFFFFFF)


def text(s):
    b = s.encode()
    return struct.pack('<q', len(b)) + b


def ints(*values):
    return b''.join(struct.pack('<q', v) for v in values)


def journal(version, files, pages, complete=False, undo=False, table='T.dbf'):
    out = b'QUILLORA-JOURNAL' + struct.pack('<I', version)
    begin = text(table) + text('Adicionar') + ints(0)
    if version >= 2:
        begin += text('/mem/t/' + table) + ints(0, 0)
    out += record(1, begin)
    for i, (name, existed, size) in enumerate(files):
        out += record(2, ints(i) + text(name) + ints(1 if existed else 0, size, 0o644))
    for fid, offset, data in pages:
        out += record(3, ints(fid, offset) + data)
    if complete:
        out += record(4, ints(len(files)) + b''.join(ints(i, 1, 0, 0) for i in range(len(files))))
    if undo:
        out += record(5, b'')
    return out


def main(folder):
    d = Path(folder)
    d.mkdir(parents=True, exist_ok=True)
    grown = [('T.dbf', True, 600), ('T.dbt', True, 5000), ('T.X02', False, 0)]
    pages = [(0, 0, b'a' * 600), (1, 4096, b'b' * 904)]
    seeds = {
        'hot': journal(2, grown, pages),
        'complete': journal(2, grown, pages, complete=True),
        'undoing': journal(2, grown, pages, complete=True, undo=True),
        'old': journal(1, [('/mem/t/T.dbt', True, 4096)], [(0, 0, b'c' * 4096)], table='/mem/t/T.dbf'),
        'outside': journal(2, [('../fora/vitima.txt', True, 34)], [(0, 0, b'x' * 34)]),
    }
    for name, data in seeds.items():
        (d / name).write_bytes(data)


if __name__ == '__main__':
    main(sys.argv[1])
