// The line routines: BG, window and sprites of one line into a 160-byte line of palette indices.
#include "video/gbdrawyub.h"
#include <algorithm>
#include <cstring>

namespace yub {

namespace {
// A sprite row wholly on screen and in front of the BG: when its non-zero pixels form one run
// (from the opaque-run table), only that run is written, without a transparency test per pixel.
// False when the row is not one run and must be drawn pixel by pixel.
template <class F>
inline bool drawrun(uint8_t* out, const uint8_t* src, uint32_t run, int sx, bool mirrored, F index) {
    if (run == 0) return true; // all transparent
    const unsigned start = run & 0xFFFF, end = start + (run >> 16);
    if (start == 0xFFFF) return false;
    if (mirrored)
        for (unsigned i = start; i < end; ++i) out[sx + 7 - int(i)] = index(src[i]);
    else
        for (unsigned i = start; i < end; ++i) out[sx + int(i)] = index(src[i]);
    return true;
}

// The drawn columns from the line buffer (BG and window at column + 8) to the output line. A whole
// line is one fixed-size copy the compiler inlines as a few vector moves instead of a library call.
inline void copyline(uint8_t* out, const uint8_t* bgline, int from, int n) {
    if (n == 160)
        std::memcpy(out, bgline + 8, 160);
    else
        std::memcpy(out + from, bgline + 8 + from, size_t(n));
}

} // namespace

int tgbdrawyub::windowstart() const {
    if (!winactive || !(LCDC & 0x20)) return 160;
    return effwx > 6 ? effwx - 7 : 0;
}

void tgbdrawyub::dmgtiles(const uint8_t* map, const uint8_t* table, int trow, int pos, int col, int to) {
    // Locals only in the loop: its byte stores could otherwise alias any member. Tile n of the
    // signed area (LCDC bit 4 clear) is cache tile 256 + (int8)n = (n ^ 0x80) + 128.
    const unsigned tilexor = (LCDC & 0x10) ? 0 : 0x80, tilebase = (LCDC & 0x10) ? 0 : 128;
    const uint32_t* packed = packedrows.data() + (tilebase * 8 + size_t(trow)) * 2;
    const uint8_t* rows = tilecache.data() + tilebase * 64 + size_t(trow) * 8;
    const bool keepraw = needraw;
    uint8_t* out = bgline.data();
    uint8_t* rawp = raw.data();
    for (size_t p = size_t(pos), end = size_t(8 + to), c = size_t(col); p < end; p += 8, ++c) {
        const unsigned n = map[c & 31] ^ tilexor;
        // Four pixels per lookup: the packed row holds the offset of their entry in the BG table.
        const uint32_t* g = packed + n * 16;
        std::memcpy(out + p, table + g[0], 4);
        std::memcpy(out + p + 4, table + g[1], 4);
        if (keepraw) std::memcpy(rawp + p, rows + n * 64, 8);
    }
}

void tgbdrawyub::dmgbackground(int line, int from, int to) {
    const int y = (SCY + line) & 255;
    const uint8_t* map = vram + ((LCDC & 8) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
    const int sx = SCX + from;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(bgtables[size_t(bgcur)].bg.data());
    dmgtiles(map, table, y & 7, 8 + from - (sx & 7), (sx >> 3) & 31, to);
}

void tgbdrawyub::dmgwindow(int from, int to) {
    tbgtables& t = bgtables[size_t(bgcur)];
    if (!t.winvalid) {
        for (size_t e = 0; e < 256; ++e) t.win[e] = t.bg[e] + 0x04040404;
        t.winvalid = true;
    }
    const int wl = winline & 255;
    const uint8_t* map = vram + ((LCDC & 0x40) ? 0x1C00 : 0x1800) + (wl >> 3) * 32;
    int pos = 8 + effwx - 7, col = firstwincol;
    for (; pos + 8 <= 8 + from; pos += 8) ++col;
    dmgtiles(map, reinterpret_cast<const uint8_t*>(t.win.data()), wl & 7, pos, col, to);
}

void tgbdrawyub::drawlinedmg(uint8_t* out, int line) {
    if (line < 0 || line > 143) return;
    if (!packedinuse) {
        packedinuse = true;
        invalidate();
        updatecache();
    }
    needraw = hasprio[size_t(line)];
    const int n = clipend - clipstart;
    if (n <= 0) return;
    if (LCDC & 1) {
        const int ws = windowstart();
        const int bgend = std::min(ws, clipend);
        if (clipstart < bgend) dmgbackground(line, clipstart, bgend);
        if (ws < clipend) dmgwindow(ws, clipend);
        copyline(out, bgline.data(), clipstart, n);
    } else {
        // With the BG off the line shows BG colour 0 and every sprite is in front of it.
        std::memset(out + clipstart, bgindex[0], size_t(n));
        if (needraw) std::memset(&raw[size_t(8 + clipstart)], 0, size_t(n));
    }
    if ((LCDC & 2) && hassprite[size_t(line)]) dmgsprites(out, line);
}

void tgbdrawyub::dmgsprites(uint8_t* out, int line) {
    const int k = line / 36;
    // Painted from the end of the band list: lower X, then lower OAM number, ends on top.
    for (int i = bandcount[size_t(k)] - 1; i >= 0; --i) {
        const int n = band[size_t(k)][size_t(i)];
        if (!coverage[size_t(n)][size_t(line)]) continue;
        const uint8_t* s = oam + 4 * n;
        const uint8_t attr = s[3];
        int t, r;
        spritetilerow(s, line, t, r);
        const uint8_t* src = tilerow(t, r);
        const uint8_t* map = objindex[(attr >> 4) & 1].data();
        const int sx = s[1] - 8;
        const int step = (attr & 0x20) ? -1 : 1, first = (attr & 0x20) ? 7 : 0;
        if (!(attr & 0x80) && sx >= 0 && sx <= 152 &&
            drawrun(out, src, opaquerun[size_t(t * 8 + r)], sx, attr & 0x20,
                    [map](uint8_t c) { return map[c]; }))
            continue;
        for (int j = 0; j < 8; ++j) {
            const int px = sx + j;
            if (px < 0 || px >= 160) continue;
            const uint8_t c = src[first + step * j];
            if (!c || ((attr & 0x80) && raw[size_t(8 + px)])) continue;
            out[px] = map[c];
        }
    }
}

// The tile loop of a GBC background or window run, compiled once for each combination of the two
// per-line conditions so the common line tests neither per tile. Everything in locals: its byte
// stores could otherwise alias any member.
struct tgbdrawyub::gbctilerun {
    const uint8_t* map;
    const uint8_t* base;
    const size_t* offsets;
    unsigned tilexor;
    const uint64_t* add;
    uint8_t* out;
    uint8_t* rawp;
    uint8_t* prio;

    template <bool keepraw, bool sprites> void run(size_t p, size_t end, size_t c, tgbdrawyub& d) {
        for (; p < end; p += 8, ++c) {
            const unsigned attr = map[0x2000 + (c & 31)], n = map[c & 31];
            const uint8_t* src = base + (n ^ tilexor) * 64 + offsets[((attr >> 3) & 1) | ((attr >> 5) & 2)];
            // A row of 8 colour numbers is one 64-bit word; reversing its bytes mirrors the row.
            uint64_t v;
            std::memcpy(&v, src, 8);
            if (attr & 0x20) v = __builtin_bswap64(v);
            if constexpr (keepraw) std::memcpy(rawp + p, &v, 8);
            if constexpr (sprites) {
                if (attr & 0x80) {
                    // Non-zero pixels of a priority tile stay in front of sprites. The first one
                    // on the line clears what earlier lines left in the buffer.
                    if (!d.anybgprio) std::memset(prio, 0, d.bgprio.size()), d.anybgprio = true;
                    std::memcpy(prio + p, &v, 8);
                } else if (d.anybgprio) {
                    // A window starting inside a priority BG tile covers part of it: those columns
                    // take the window tile's priority, not the BG tile's.
                    std::memset(prio + p, 0, 8);
                }
            }
            // Colour numbers 0-3 plus the palette base, eight pixels per addition (no carries).
            v += add[attr & 7];
            std::memcpy(out + p, &v, 8);
        }
    }
};

void tgbdrawyub::gbctiles(int line, int from, int to, bool window) {
    int y, pos, col;
    const uint8_t* map;
    const uint8_t lcdc = LCDC;
    if (window) {
        y = winline & 255;
        map = vram + ((lcdc & 0x40) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
        pos = 8 + effwx - 7, col = firstwincol;
        for (; pos + 8 <= 8 + from; pos += 8) ++col;
    } else {
        y = (SCY + line) & 255;
        map = vram + ((lcdc & 8) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
        const int sx = SCX + from;
        col = sx >> 3;
        pos = 8 + from - (sx & 7);
    }
    // Tile n of the signed area (LCDC bit 4 clear) is cache tile 256 + (int8)n = (n ^ 0x80) + 128.
    const unsigned tilexor = (lcdc & 0x10) ? 0 : 0x80;
    const uint8_t* base = tilecache.data() + ((lcdc & 0x10) ? 0 : 128 * 64);
    // Offsets by attribute bits 3 (bank) and 6 (vertical flip): bank 1 tiles follow the 384 of
    // bank 0; a flipped tile reads row 7 - r.
    const size_t row = size_t(y & 7) * 8, flipped = size_t(7 - (y & 7)) * 8;
    const size_t offsets[4] = {row, 384 * 64 + row, flipped, 384 * 64 + flipped};
    const bool keepraw = needraw; // set only for lines that have a sprite behind the BG
    // BG priority matters only where a sprite could be drawn.
    const bool sprites = (lcdc & 2) && hassprite[size_t(line)];
    gbctilerun tr{map, base, offsets, tilexor, paladd.data(), bgline.data(), raw.data(), bgprio.data()};
    const size_t p = size_t(pos), end = size_t(8 + to), c = size_t(col);
    if (sprites)
        keepraw ? tr.run<true, true>(p, end, c, *this) : tr.run<false, true>(p, end, c, *this);
    else
        keepraw ? tr.run<true, false>(p, end, c, *this) : tr.run<false, false>(p, end, c, *this);
}

void tgbdrawyub::drawlinegbc(uint8_t* out, int line) {
    if (line < 0 || line > 143) return;
    needraw = hasprio[size_t(line)];
    anybgprio = false;
    const int n = clipend - clipstart;
    if (n <= 0) return;
    const int ws = windowstart();
    const int bgend = std::min(ws, clipend);
    if (clipstart < bgend) gbctiles(line, clipstart, bgend, false);
    if (ws < clipend) gbctiles(line, ws, clipend, true);
    copyline(out, bgline.data(), clipstart, n);
    if (!(LCDC & 2) || !hassprite[size_t(line)]) return;
    gbcsprites(out, line);
    // BG priority only holds while the BG master priority (LCDC bit 0) is on.
    if ((LCDC & 1) && anybgprio)
        for (int x = clipstart; x < clipend; ++x)
            if (bgprio[size_t(8 + x)]) out[x] = bgline[size_t(8 + x)];
}

void tgbdrawyub::gbcsprites(uint8_t* out, int line) {
    const bool master = LCDC & 1;
    // Painted backwards through the OAM-ordered list: the lowest OAM number ends on top.
    for (int i = gbccount[size_t(line)] - 1; i >= 0; --i) {
        const int n = gbclist[size_t(line)][size_t(i)];
        const uint8_t* s = oam + 4 * n;
        const uint8_t attr = s[3];
        int t, r;
        spritetilerow(s, line, t, r);
        if (attr & 8) t += 384;
        const uint8_t* src = tilerow(t, r);
        const uint8_t base = uint8_t(36 + 4 * (attr & 7));
        const bool behind = (attr & 0x80) && master;
        const int sx = s[1] - 8;
        if (!(attr & 0x80) && sx >= 0 && sx <= 152 &&
            drawrun(out, src, opaquerun[size_t(t * 8 + r)], sx, attr & 0x20,
                    [base](uint8_t c) { return uint8_t(base + c); }))
            continue;
        const int step = (attr & 0x20) ? -1 : 1, first = (attr & 0x20) ? 7 : 0;
        for (int j = 0; j < 8; ++j) {
            const int px = sx + j;
            if (px < 0 || px >= 160) continue;
            const uint8_t c = src[first + step * j];
            if (!c || (behind && raw[size_t(8 + px)])) continue;
            out[px] = uint8_t(base + c);
        }
    }
}

} // namespace yub
