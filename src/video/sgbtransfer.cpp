// VRAM transfers: after a transfer command the SGB takes the next whole frame the Game Boy shows
// (20 tiles a row of the first 13 rows of 8 x 8 cells, 4 KiB in 2-bit tile format) and applies it
// at the start of the frame after.
#include "video/gbdrawyubsgb.h"
#include "video/sgb.h"
#include <cstring>

namespace yub {

void tsgb::linedone(int line) {
    if (line == 0) {
        if (trnstatus == trn_capturing) {
            applytransfer();
            trnstatus = trn_idle;
        }
        if (trnstatus == trn_requested) trnstatus = trn_capturing;
    }
    if (trnstatus == trn_capturing) captureline(line);
}

void tsgb::captureline(int line) {
    if (!draw || line < 0 || line > 143) return;
    draw->capturedmgline(captured.data(), line);
    for (int i = 0; i < 20; ++i) {
        const int n = (line >> 3) * 20 + i;
        if (n > 255) break;
        uint8_t lo = 0, hi = 0;
        for (int x = 0; x < 8; ++x) {
            const uint8_t shade = captured[size_t(i * 8 + x)] & 3;
            lo = uint8_t(lo << 1 | (shade & 1));
            hi = uint8_t(hi << 1 | shade >> 1);
        }
        vramdata[size_t(16 * n + 2 * (line & 7))] = lo;
        vramdata[size_t(16 * n + 2 * (line & 7) + 1)] = hi;
    }
}

void tsgb::applytransfer() {
    switch (trnselect) {
        case trn_chr:
            std::memcpy(&chardata[size_t(chrtrnselect & 128) * 32], vramdata.data(), 4096);
            hasborder = true;
            sgbrefresh();
            break;
        case trn_pct:
            for (int i = 0; i < 1024; ++i)
                pctmap[size_t(i)] = uint16_t(vramdata[size_t(2 * i)] | vramdata[size_t(2 * i + 1)] << 8);
            // Colours 1-15 of the border palettes 4-7; colour 0 stays the shared one.
            for (int p = 0; p < 4; ++p)
                for (int c = 1; c < 16; ++c) {
                    const size_t at = 2048 + size_t(p * 16 + c) * 2;
                    pal[size_t(64 + p * 16 + c)] = uint16_t((vramdata[at] | vramdata[at + 1] << 8) & 0x7FFF);
                }
            if (draw) draw->sgbpalchanged = true;
            hasborder = true;
            sgbrefresh();
            break;
        case trn_pal:
            for (int i = 0; i < 2048; ++i)
                rampal[size_t(i)] =
                    uint16_t((vramdata[size_t(2 * i)] | vramdata[size_t(2 * i + 1)] << 8) & 0x7FFF);
            break;
        case trn_attr: std::memcpy(atf.data(), vramdata.data(), atf.size()); break;
        default: break;
    }
}

void tsgb::leavecapture() {
    trnstatus = trn_idle;
    hidden = true;
    joypadcurrent = 0;
}

} // namespace yub
