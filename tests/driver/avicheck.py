#!/usr/bin/env python3
"""Reads an AVI file as a player would, with the standard library alone, and prints
"rate scale frames width height". Written from the RIFF and AVI 1.0 layouts, not from yub's
writer, so the two cannot share a mistake. Exits with status 1 and a reason for a malformed file."""
import struct
import sys


def chunks(data, start, end):
    pos = start
    while pos < end:
        if pos + 8 > end:
            raise ValueError("truncated chunk header at %d" % pos)
        cid, size = struct.unpack_from("<4sI", data, pos)
        body = pos + 8
        if body + size > end:
            raise ValueError("chunk %r at %d overruns its parent" % (cid, pos))
        yield cid, body, size
        pos = body + size + (size & 1)


def lists(data, start, end):
    """The chunks of a range by id; a LIST is entered under its list type."""
    found = {}
    for cid, body, size in chunks(data, start, end):
        if cid == b"LIST":
            found[data[body:body + 4]] = (body, body + size)
        else:
            found[cid] = (body, body + size)
    return found


def check(path):
    data = open(path, "rb").read()
    riff, size, form = struct.unpack_from("<4sI4s", data, 0)
    if riff != b"RIFF" or form != b"AVI ":
        raise ValueError("not a RIFF AVI file")
    if size + 8 != len(data):
        raise ValueError("RIFF size %d does not match the file (%d bytes)" % (size, len(data)))
    top = lists(data, 12, len(data))
    for need in (b"hdrl", b"movi", b"idx1"):
        if need not in top:
            raise ValueError("no %r" % need)
    hdrl = lists(data, top[b"hdrl"][0] + 4, top[b"hdrl"][1])
    avih = struct.unpack_from("<10I", data, hdrl[b"avih"][0])
    total_frames, streams, width, height = avih[4], avih[6], avih[8], avih[9]
    strl = lists(data, hdrl[b"strl"][0] + 4, hdrl[b"strl"][1])
    fcc_type, handler = struct.unpack_from("<4s4s", data, strl[b"strh"][0])
    scale, rate, start, length = struct.unpack_from("<4I", data, strl[b"strh"][0] + 20)
    bi_size, bi_width, bi_height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, strl[b"strf"][0])
    if fcc_type != b"vids" or streams != 1 or compression != 0 or bits != 24 or planes != 1:
        raise ValueError("not one uncompressed 24-bit video stream")
    if (bi_width, abs(bi_height)) != (width, height):
        raise ValueError("frame size differs between avih and strf")
    frame_bytes = ((width * 3 + 3) & ~3) * height
    movi_start, movi_end = top[b"movi"]
    frames = []
    for cid, body, size in chunks(data, movi_start + 4, movi_end):
        if cid != b"00db" or size != frame_bytes:
            raise ValueError("unexpected chunk %r of %d bytes in movi" % (cid, size))
        frames.append(body - 8)
    idx_start, idx_end = top[b"idx1"]
    if (idx_end - idx_start) != 16 * len(frames):
        raise ValueError("index has %d entries for %d frames" % ((idx_end - idx_start) // 16, len(frames)))
    for n in range(len(frames)):
        cid, flags, offset, size = struct.unpack_from("<4sIII", data, idx_start + 16 * n)
        # Offsets count from the "movi" list type.
        if movi_start + offset != frames[n] or cid != b"00db" or size != frame_bytes:
            raise ValueError("index entry %d does not point at frame %d" % (n, n))
    if not (total_frames == length == len(frames)):
        raise ValueError("frame counts differ: avih %d, strh %d, movi %d" % (total_frames, length, len(frames)))
    return rate, scale, len(frames), width, height


def main():
    try:
        print(*check(sys.argv[1]))
    except (ValueError, KeyError, struct.error) as e:
        print("bad AVI: %s" % e)
        sys.exit(1)


if __name__ == "__main__":
    main()
