// A renderer without a machine: memory the test fills by hand, a palette output into an 8-bit null
// output (so the picture holds the palette indices themselves), and a frame run line by line.
#pragma once
#include "output/gfxwrap.h"
#include "video/gbdrawyub.h"
#include "video/gfxoutpal.h"
#include <array>
#include <cstring>

namespace yubtest {

struct drawfixture {
    std::array<uint8_t, 0x4000> vram{};
    std::array<uint8_t, 160> oam{};
    std::array<uint8_t, 128> palram{};
    // The machine's records the renderer reads: model, speed, and the LCD registers with the write log.
    yub::tmodelstate model;
    yub::tspeedstate speed;
    yub::tlcdtiming lcd;
    yub::tgfxwrapnull output;
    yub::tgfxoutpalwrapped pal{&output};
    yub::tgbdrawyub draw;

    explicit drawfixture(bool gbc = false, int bpp = 8) {
        output.wantedbpp = bpp;
        output.setscreensize(160, 144);
        output.init();
        pal.setscreensize(160, 144);
        pal.init();
        draw.vram = vram.data();
        draw.oam = oam.data();
        draw.palram = palram.data();
        draw.model = &model;
        draw.speed = &speed;
        draw.lcd = &lcd;
        draw.gfxout = &pal;
        model.gbcmode = model.gbchw = gbc;
        lcd.LCDC = 0x93; // on, BG tiles at 0x8000, sprites on, BG on
        lcd.BGP = 0xE4;  // colour number n shows shade n
        lcd.OBP0 = 0xE4, lcd.OBP1 = 0xE4;
        draw.init();
    }
    // Tile t of a bank: the same 2-bit colour row pattern on all 8 rows (pixel 0 first).
    void tile(int t, std::array<int, 8> colours, int bank = 0) {
        for (int row = 0; row < 8; ++row) tilerow(t, row, colours, bank);
    }
    void tilerow(int t, int row, std::array<int, 8> colours, int bank = 0) {
        uint8_t lo = 0, hi = 0;
        for (int x = 0; x < 8; ++x) {
            lo |= uint8_t((colours[size_t(x)] & 1) << (7 - x));
            hi |= uint8_t(((colours[size_t(x)] >> 1) & 1) << (7 - x));
        }
        poke(bank, t * 16 + row * 2, lo);
        poke(bank, t * 16 + row * 2 + 1, hi);
    }
    void poke(int bank, int offset, uint8_t v) {
        vram[size_t(bank * 0x2000 + offset)] = v;
        draw.vramwrite(bank, offset);
    }
    void sprite(int n, int y, int x, int t, int attr) {
        const uint8_t b[4] = {uint8_t(y), uint8_t(x), uint8_t(t), uint8_t(attr)};
        for (int i = 0; i < 4; ++i) {
            oam[size_t(4 * n + i)] = b[i];
            draw.oamwrite(4 * n + i);
        }
    }
    void gbccolour(int index, uint16_t c) { // index 0-63: BG colours then object colours
        palram[size_t(2 * index)] = uint8_t(c), palram[size_t(2 * index + 1)] = uint8_t(c >> 8);
        draw.palwrite(2 * index), draw.palwrite(2 * index + 1);
    }
    void frame() {
        draw.framebegin();
        for (int y = 0; y < 144; ++y) {
            draw.linestart(y);
            lcd.linewritecount = 0;
            draw.drawline(y);
        }
        draw.frameend();
    }
    // One line with mid-line writes, the way the machine hands them over.
    void linewithwrites(int y, std::initializer_list<yub::tlinewrite> writes) {
        draw.linestart(y);
        int n = 0;
        for (auto& w : writes) lcd.linewritelog[size_t(n++)] = w;
        lcd.linewritecount = n;
        draw.drawline(y);
    }
    uint8_t at(int x, int y) const { return output.ownbuffer[size_t(y * output.ownpitch + x)]; }
    std::array<uint8_t, 160> line(int y) const {
        std::array<uint8_t, 160> l;
        std::memcpy(l.data(), &output.ownbuffer[size_t(y * output.ownpitch)], 160);
        return l;
    }
};

} // namespace yubtest
