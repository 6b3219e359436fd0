// The machine the state reader is fuzzed on: a program with picture and sound on an MBC3 cartridge
// with its clock and RAM, monochrome or colour, so that every component takes its chunks.
#pragma once
#include "cart/cartfixture.h"
#include "cart/romload.h"
#include "core/gb.h"
#include "output/gfxwrap.h"
#include "sound/gbsoundyub.h"
#include "state/savestate.h"
#include "video/gbdrawyub.h"
#include "video/gfxoutpal.h"

struct tfuzzmachine {
    yub::tgfxwrapnull output;
    yub::tgfxoutpalwrapped pal{&output};
    yub::tgbcolors colors;
    yub::tgbdrawyub draw;
    yub::tgbsoundyub sound;
    yub::tgb gb;
    yub::tmd5cache md5;
    std::vector<uint8_t> clean; // the state every input is loaded over

    explicit tfuzzmachine(bool colour) {
        output.setscreensize(160, 144);
        output.init();
        pal.setscreensize(160, 144);
        pal.init();
        draw.gfxout = &pal;
        draw.colormodel = &colors;
        auto rom = carttest::makerom(0x10, 0x01, 0x03);
        // sound on, then a loop: counter in cartridge RAM, scroll and STAT writes, the clock latched
        const uint8_t code[] = {0x00, 0xC3, 0x50, 0x01};
        std::copy(std::begin(code), std::end(code), rom.begin() + 0x100);
        const uint8_t loop[] = {0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x21,
                                0x00, 0xA0, 0x34, 0x04, 0x78, 0xE0, 0x43, 0xE0, 0x13, 0xEA,
                                0x00, 0x60, 0x3E, 0xC0, 0xE0, 0x46, 0x18, 0xF1};
        std::copy(std::begin(loop), std::end(loop), rom.begin() + 0x150);
        if (colour) rom[0x143] = 0x80;
        carttest::fixchecksums(rom);
        std::string messages;
        gb.attachcart(yub::loadromimage(rom.data(), rom.size(), messages));
        gb.attachsound(&sound);
        gb.attachrenderer(&draw);
        gb.poweron();
        draw.setdmgcolors();
        for (int i = 0; i < 3; ++i) gb.runframe();
        clean = yub::savestatebytes(gb, md5, "fuzz.gb");
    }
};
