#!/usr/bin/env python3
"""Checks that no file under src/ includes a header of a room above its own.

The room order is src/rooms.txt (bottom to top). A room is a folder of src/; an include names its
room as the first part of its path ("core/gb.h"). Prints each offending line as FILE:LINE: TEXT and
exits 1 when there is one, or when a folder of src/ is missing from the list. --src DIR checks
another tree (the script's own test).
"""
import argparse
import pathlib
import re
import sys

include = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]+)"')


def readrooms(path):
    rooms, allowed = [], set()
    for number, line in enumerate(path.read_text().splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "allow" and len(words) == 3:
            allowed.add((words[1], words[2]))
        elif len(words) == 1:
            rooms.append(words[0])
        else:
            sys.exit(f"{path}:{number}: cannot read: {line}")
    return rooms, allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = pathlib.Path(__file__).resolve().parent
    parser.add_argument("--src", type=pathlib.Path, default=here.parent / "src")
    src = parser.parse_args().src
    rooms, allowed = readrooms(src / "rooms.txt")
    level = {room: i for i, room in enumerate(rooms)}
    failures, used = [], set()
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in level:
            failures.append(f"src/{folder.name}: a room missing from src/rooms.txt")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src)
        room = relative.parts[0]
        if room not in level:
            continue
        for number, text in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = include.match(text)
            if not m:
                continue
            target = m.group(1)
            if target not in level:
                failures.append(f"src/{relative}:{number}: {text.strip()}  (no room {target})")
            elif level[target] > level[room]:
                key = (str(relative), f"{target}/{m.group(2)}")
                if key in allowed:
                    used.add(key)
                    continue
                failures.append(f"src/{relative}:{number}: {text.strip()}  ({room} is below {target})")
    for file, header in sorted(allowed - used):
        failures.append(f"src/rooms.txt: allow {file} {header} matches no upward include; remove it")
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} include(s) against the room order of src/rooms.txt", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
