#!/usr/bin/env python3
"""Turns the symbols of SDCC's Game Boy linker (the .noi file sdldgb -j writes) into a symbol file
for the debugger: one "BB:AAAA name" line per symbol, in address order.

Usage: noi2sym.py INPUT.noi [OUTPUT.sym]   (without OUTPUT: the input's name with .sym)

The linker gives banked addresses as bank * 0x10000 + address; C names lose the underscore the
compiler puts in front of them ("_frame_lo" becomes "frame_lo"). Lengths of areas (l__*), their
starts (s__*) and the absolute area's marker are not symbols of the program and are left out.
"""
import re
import sys


def symbols(text):
    # "DEF name 0xC01F"; the other lines (LOAD ...) name no symbol.
    noi = re.compile(r"^DEF\s+(\S+)\s+(0x[0-9A-Fa-f]+|\d+)\s*$")
    for line in text.splitlines():
        m = noi.match(line)
        if m:
            yield m.group(1), int(m.group(2), 0)


def wanted(name):
    return not (name.startswith("l__") or name.startswith("s__") or name.startswith("."))


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    source = argv[1]
    target = argv[2] if len(argv) == 3 else re.sub(r"\.[^./]*$", "", source) + ".sym"
    with open(source, encoding="latin-1") as f:
        text = f.read()
    seen = {}
    for name, value in symbols(text):
        if wanted(name):
            seen[name[1:] if name.startswith("_") and len(name) > 1 else name] = value
    lines = sorted((value >> 16, value & 0xFFFF, name) for name, value in seen.items())
    with open(target, "w", encoding="latin-1") as f:
        f.write("; symbols of %s\n" % source)
        for bank, address, name in lines:
            f.write("%02X:%04X %s\n" % (bank, address, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
