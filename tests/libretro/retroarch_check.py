#!/usr/bin/env python3
"""Compares RetroArch's screenshot of its window with yub-headless's picture of the same game:
the window shows the picture enlarged by a whole number, with its own messages over the bottom
lines, so the top three fifths of the picture are compared, one window pixel at the centre of each
game pixel. Prints the first difference and exits 1, or exits 0. The PNG reader is the standard
library's zlib and the format's documentation, nothing of yub's."""
import struct
import sys
import zlib


def readpng(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat, width = 8, b"", None
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("%s: only 8-bit RGB or RGBA, not interlaced" % path)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    window, game = readpng(sys.argv[1]), readpng(sys.argv[2])
    ww, wh, wrows = window
    gw, gh, grows = game
    scale = ww // gw
    if scale < 1 or ww != gw * scale or wh != gh * scale:
        print("the window (%dx%d) is not a whole multiple of the picture (%dx%d)" % (ww, wh, gw, gh))
        sys.exit(1)
    for y in range(gh * 3 // 5):
        for x in range(gw):
            w = wrows[y * scale + scale // 2][x * scale + scale // 2]
            g = grows[y][x]
            if max(abs(w[i] - g[i]) for i in range(3)) > 8:
                print("pixel %d,%d: the window shows %s, yub-headless %s" % (x, y, w, g))
                sys.exit(1)
    print("same picture (scale %d)" % scale)


if __name__ == "__main__":
    main()
