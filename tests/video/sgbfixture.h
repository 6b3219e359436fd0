// A Super Game Boy with its renderer and no machine: P1 writes made by hand (the register's
// bits 4-5 tracked as the machine keeps them), packets sent bit by bit as a program sends them,
// and an 8-bit null output so the picture holds the palette indices themselves.
#pragma once
#include "output/gfxwrap.h"
#include "video/gbdrawyubsgb.h"
#include "video/gfxoutpal.h"
#include "video/sgb.h"
#include <array>
#include <cstring>
#include <vector>

namespace yubtest {

struct sgbfixture {
    std::array<uint8_t, 0x4000> vram{};
    std::array<uint8_t, 160> oam{};
    std::array<uint8_t, 128> palram{};
    yub::tmodelstate model;
    yub::tspeedstate speed;
    yub::tlcdtiming lcd;
    yub::tgfxwrapnull output;
    yub::tgfxoutpalwrapped pal{&output};
    yub::tgbdrawyubsgb draw;
    yub::tsgb sgb;
    uint8_t p1 = 0xFF;
    // The first packet of every command the SGB carried out.
    std::vector<std::array<uint8_t, 16>> received;

    sgbfixture() {
        output.wantedbpp = 8;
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
        draw.sgb = &sgb;
        sgb.attachrenderer(&draw);
        model.sgbmode = 1;
        lcd.LCDC = 0x91; // on, BG tiles at 0x8000, BG on
        lcd.BGP = 0xE4;  // colour number n shows shade n
        lcd.OBP0 = lcd.OBP1 = 0xE4;
        draw.init();
        sgb.sgbreset();
        sgb.packetreceived = [this](int, const uint8_t* d) {
            std::array<uint8_t, 16> p;
            std::memcpy(p.data(), d, 16);
            received.push_back(p);
        };
    }
    void write(uint8_t v) {
        sgb.joypadwrite(v, p1);
        p1 = uint8_t((v & 0x30) | 0xCF);
    }
    void resetpulse() { write(0x00), write(0x30); }
    void bit(bool one) { write(one ? 0x10 : 0x20), write(0x30); }
    void bits(const std::array<uint8_t, 16>& d, int n = 128) {
        for (int i = 0; i < n; ++i) bit((d[size_t(i >> 3)] >> (i & 7)) & 1);
    }
    void packet(const std::array<uint8_t, 16>& d, bool stopbit = false) {
        resetpulse();
        bits(d);
        bit(stopbit);
    }
    // A command of any length: packets of 16 bytes, the last padded with zeros.
    void command(std::vector<uint8_t> bytes) {
        bytes.resize((bytes.size() + 15) / 16 * 16, 0);
        for (size_t i = 0; i < bytes.size(); i += 16) {
            std::array<uint8_t, 16> p;
            std::memcpy(p.data(), &bytes[i], 16);
            packet(p);
        }
    }
    // A frame as the machine runs it: each line drawn, then the SGB's line hook.
    void frame() {
        draw.framebegin();
        for (int y = 0; y < 144; ++y) {
            draw.linestart(y);
            lcd.linewritecount = 0;
            draw.drawline(y);
            sgb.linedone(y);
        }
        draw.frameend();
    }
    uint8_t at(int x, int y) const { return output.ownbuffer[size_t(y * output.ownpitch + x)]; }
    // The attribute map as 18 rows of 20 digits.
    std::vector<std::string> attrmap() const {
        std::vector<std::string> rows;
        for (int y = 0; y < 18; ++y) {
            std::string r;
            for (int x = 0; x < 20; ++x) r += char('0' + sgb.attrcell(x, y));
            rows.push_back(r);
        }
        return rows;
    }
};

} // namespace yubtest
