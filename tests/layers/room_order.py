#!/usr/bin/env python3
"""Fails when a room of a layer includes a room that comes after it.

A layer's rooms are its sub-folders, in the order given; the files directly
in the layer's folder stand above them all. Each room may include itself and
the rooms before it; the include that breaks the order is printed. Only
the modules named by --top may stand outside the rooms.
    room_order.py SOURCE_ROOT LAYER --top MODULE[,MODULE...] ROOM...
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
layer = sys.argv[2]
if sys.argv[3] != "--top":
    sys.exit(__doc__)
above = set(sys.argv[4].split(","))
rooms = sys.argv[5:]
top = len(rooms)
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rank(relative):
    """The room of a path below the layer, by its place in the order."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) == 1:
        return top
    if parts[0] not in rooms:
        return None
    return rooms.index(parts[0])


failed = False
files = 0
for f in sorted((root / layer).rglob("*")):
    if f.suffix not in (".h", ".cpp"):
        continue
    files += 1
    here = f.relative_to(root / layer).as_posix()
    mine = rank(here)
    if mine is None or (mine == top and f.stem not in above):
        print(f"{layer}/{here}: in no room ({', '.join(rooms)})")
        failed = True
        continue
    text = f.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        m = include.match(line)
        if not m or not m.group(1).startswith(layer + "/"):
            continue
        theirs = rank(m.group(1)[len(layer) + 1:])
        if theirs is None or theirs > mine:
            print(f"{layer}/{here}:{number}: {line.strip()}: "
                  f"{'top' if mine == top else rooms[mine]} may include only {', '.join(rooms[:mine + 1])}")
            failed = True
if not failed:
    print(f"{layer}: {files} files in {len(rooms)} rooms, every include runs down the order {' < '.join(rooms)} < top")
sys.exit(1 if failed else 0)
