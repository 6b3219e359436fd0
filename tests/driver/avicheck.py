#!/usr/bin/env python3
"""Reads an AVI file as a player would, with the standard library alone, and prints
"rate scale frames width height", followed by "samplerate channels bits sampleframes" when the
file has a PCM sound stream. Written from the RIFF and AVI 1.0 layouts, not from yub's writer, so
the two cannot share a mistake. Exits with status 1 and a reason for a malformed file."""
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
    """The chunks of a range by id; a LIST is entered under its list type. Stream lists, of
    which a file may have several, are collected in order under b"strl"."""
    found = {b"strl": []}
    for cid, body, size in chunks(data, start, end):
        if cid == b"LIST":
            kind = data[body:body + 4]
            if kind == b"strl":
                found[b"strl"].append((body, body + size))
            else:
                found[kind] = (body, body + size)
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
    if len(hdrl[b"strl"]) != streams or streams not in (1, 2):
        raise ValueError("%d stream lists for %d streams" % (len(hdrl[b"strl"]), streams))
    strl = lists(data, hdrl[b"strl"][0][0] + 4, hdrl[b"strl"][0][1])
    fcc_type, handler = struct.unpack_from("<4s4s", data, strl[b"strh"][0])
    scale, rate, start, length = struct.unpack_from("<4I", data, strl[b"strh"][0] + 20)
    bi_size, bi_width, bi_height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, strl[b"strf"][0])
    if fcc_type != b"vids" or compression != 0 or bits != 24 or planes != 1:
        raise ValueError("the first stream is not uncompressed 24-bit video")
    audio = None
    if streams == 2:
        astrl = lists(data, hdrl[b"strl"][1][0] + 4, hdrl[b"strl"][1][1])
        a_type = data[astrl[b"strh"][0]:astrl[b"strh"][0] + 4]
        a_scale, a_rate, a_start, a_length = struct.unpack_from("<4I", data, astrl[b"strh"][0] + 20)
        tag, channels, samplerate, avg, align, sample_bits = struct.unpack_from("<HHIIHH", data, astrl[b"strf"][0])
        if a_type != b"auds" or tag != 1 or align != channels * sample_bits // 8 or avg != samplerate * align:
            raise ValueError("the second stream is not PCM sound")
        if a_scale != align or a_rate != avg:
            raise ValueError("the sound stream's rate does not match its format")
        audio = [samplerate, channels, sample_bits, a_length, align]
    if (bi_width, abs(bi_height)) != (width, height):
        raise ValueError("frame size differs between avih and strf")
    frame_bytes = ((width * 3 + 3) & ~3) * height
    movi_start, movi_end = top[b"movi"]
    frames, sound = [], 0
    allchunks = []
    for cid, body, size in chunks(data, movi_start + 4, movi_end):
        if cid == b"00db" and size == frame_bytes:
            frames.append(body - 8)
        elif cid == b"01wb" and audio and size % audio[4] == 0:
            sound += size
        else:
            raise ValueError("unexpected chunk %r of %d bytes in movi" % (cid, size))
        allchunks.append((cid, body - 8, size))
    idx_start, idx_end = top[b"idx1"]
    if (idx_end - idx_start) != 16 * len(allchunks):
        raise ValueError("index has %d entries for %d chunks" % ((idx_end - idx_start) // 16, len(allchunks)))
    for n, (want_id, at, want_size) in enumerate(allchunks):
        cid, flags, offset, size = struct.unpack_from("<4sIII", data, idx_start + 16 * n)
        # Offsets count from the "movi" list type.
        if movi_start + offset != at or cid != want_id or size != want_size:
            raise ValueError("index entry %d does not point at chunk %d" % (n, n))
    if not (total_frames == length == len(frames)):
        raise ValueError("frame counts differ: avih %d, strh %d, movi %d" % (total_frames, length, len(frames)))
    result = [rate, scale, len(frames), width, height]
    if audio:
        if sound != audio[3] * audio[4]:
            raise ValueError("the sound stream says %d sample frames, movi holds %d bytes" % (audio[3], sound))
        result += audio[:4]
    return result


def main():
    try:
        print(*check(sys.argv[1]))
    except (ValueError, KeyError, struct.error) as e:
        print("bad AVI: %s" % e)
        sys.exit(1)


if __name__ == "__main__":
    main()
