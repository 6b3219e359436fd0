// Colours and the border: the SGB's 8 palettes of 16 colours turned into the palette output's
// entries, the 256 x 224 border drawn from its 32 x 28 map of 4-bit tiles, and the overlay of the
// border's pixels that lie over the game's 160 x 144 area (48, 40 in the border).
#include "video/gbdrawyubsgb.h"
#include "video/sgb.h"
#include "video/sgbdefaultborder.h"
#include <algorithm>

namespace yub {

tsgb::tsgb() : border(256 * 224, 0), overlay(160 * 144, 0) {}

uint32_t tsgb::sgbcolour(uint16_t c) {
    const uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    const auto eight = [](uint32_t v) { return v * 8 + v / 4; };
    return eight(r) | eight(g) << 8 | eight(b) << 16;
}

void tsgb::sgbreset() {
    xferdata.fill(0);
    xferoffset = 0;
    busy = startbit = false;
    joypadmax = joypadcurrent = joypaddone = screenfrozen = 0;
    trnstatus = trnselect = chrtrnselect = 0;
    hasborder = false;
    atf.fill(0);
    attr.fill(0);
    mltreqdone = false;
    packetmax = 1, packetcurrent = 0;
    packetdata.fill(0);
    hidden = false;
    restartdue = false;
    // Our own frame until a program sends one, in palette 4; the game's area is colour 0.
    const tsgbdefaultborder& frame = sgbdefaultborder();
    pctmap = frame.map;
    chardata = frame.tiles;
    static constexpr uint16_t grey[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};
    pal.fill(0);
    for (int p = 0; p < 8; ++p)
        for (int c = 0; c < 4; ++c) pal[size_t(p * 16 + c)] = grey[c];
    for (int c = 1; c < 16; ++c) pal[size_t(4 * 16 + c)] = frame.colours[size_t(c)];
    rampal.fill(0);
    for (int i = 0; i < 16; ++i) rampal[size_t(i)] = grey[i & 3];
    palset_ = false;
    if (draw) {
        const auto& c = draw->scheme.colors;
        schemetosgb({c[0], c[1], c[2], c[3]});
    }
    sgbrefresh();
}

void tsgb::schemetosgb(const std::array<uint32_t, 4>& bgcolours) {
    if (palset_) return;
    for (int c = 0; c < 4; ++c) {
        // The scheme's colours are 0x00BBGGRR like the output's.
        const uint32_t v = bgcolours[size_t(c)];
        const uint16_t s =
            uint16_t(((v & 0xFF) >> 3) | ((v >> 8 & 0xFF) >> 3) << 5 | ((v >> 16 & 0xFF) >> 3) << 10);
        for (int p = 0; p < 4; ++p) pal[size_t(p * 16 + c)] = s;
    }
    for (int i = 63; i >= 0; --i) setsgbcolor(i, pal[size_t(i)]);
}

void tsgb::sgbrefresh() {
    if (screenfrozen) return;
    for (size_t i = 0; i < 128; ++i) colours[i] = sgbcolour(pal[i]);
    if (draw && draw->gfxout && !nocolours && !draw->model->gbcmode) {
        uint32_t* out = draw->gfxout->colors.data();
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 4; ++c) out[4 + 4 * p + c] = colours[size_t(16 * p + c)];
        for (int i = 0; i < 64; ++i) out[68 + i] = colours[size_t(64 + i)];
        draw->gfxout->setpalrange(4, 128);
    }
    drawborder();
    if (borderchanged) borderchanged();
}

void tsgb::drawborder() {
    overlayflags.fill(0);
    for (int ty = 0; ty < 28; ++ty)
        for (int tx = 0; tx < 32; ++tx) {
            const uint16_t e = pctmap[size_t(ty * 32 + tx)];
            const bool blank = (e >> 8) & 3;
            const int tile = e & 0xFF, palette = (e >> 10) & 7;
            const bool hflip = e & 0x4000, vflip = e & 0x8000;
            const uint8_t* t = &chardata[size_t(tile) * 32];
            for (int y = 0; y < 8; ++y) {
                const int r = vflip ? 7 - y : y;
                const uint8_t p0 = t[2 * r], p1 = t[2 * r + 1], p2 = t[16 + 2 * r], p3 = t[17 + 2 * r];
                const int py = ty * 8 + y;
                for (int x = 0; x < 8; ++x) {
                    const int bit = hflip ? x : 7 - x;
                    int c = 0;
                    if (!blank)
                        c = ((p0 >> bit) & 1) | ((p1 >> bit) & 1) << 1 | ((p2 >> bit) & 1) << 2 |
                            ((p3 >> bit) & 1) << 3;
                    const int px = tx * 8 + x;
                    border[size_t(py * 256 + px)] = colours[size_t(palette * 16 + c)];
                    if (py < 40 || py >= 184 || px < 48 || px >= 208) continue;
                    // Over the game: palettes 4-7 are output entries 68-131, palettes 0-3 the
                    // game's own entries 4-19.
                    uint8_t v = 0;
                    if (c) v = uint8_t(palette >= 4 ? palette * 16 + c + 4 : 4 + 4 * palette + (c & 3));
                    overlay[size_t((py - 40) * 160 + px - 48)] = v;
                    if (v) overlayflags[size_t(py - 40)] = 1;
                }
            }
        }
}

tborderpicture tsgb::borderpicture() const {
    tborderpicture b;
    b.width = 256, b.height = 224, b.x = 48, b.y = 40;
    b.pixels.resize(border.size());
    for (size_t i = 0; i < border.size(); ++i) {
        const uint32_t c = border[i];
        b.pixels[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    return b;
}

} // namespace yub
