// The machine the state reader is fuzzed on: a program with picture and sound on an MBC3 cartridge
// with its clock and RAM, monochrome or colour, so that every component takes its chunks.
#pragma once
#include "cart/cartfixture.h"
#include "state/statemachine.h"

inline std::vector<uint8_t> fuzzrom(bool colour) {
    auto rom = carttest::makerom(0x10, 0x01, 0x03);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    // sound on, then a loop: counter in cartridge RAM, scroll and sound writes, the clock latched, an
    // OAM DMA
    const uint8_t loop[] = {0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x21,
                            0x00, 0xA0, 0x34, 0x04, 0x78, 0xE0, 0x43, 0xE0, 0x13, 0xEA,
                            0x00, 0x60, 0x3E, 0xC0, 0xE0, 0x46, 0x18, 0xF1};
    std::copy(std::begin(loop), std::end(loop), rom.begin() + 0x150);
    if (colour) rom[0x143] = 0x80;
    carttest::fixchecksums(rom);
    return rom;
}

struct tfuzzmachine : yubtest::tpicturemachine {
    std::vector<uint8_t> clean; // the state every input is loaded over

    explicit tfuzzmachine(bool colour) : tpicturemachine(fuzzrom(colour)) {
        for (int i = 0; i < 3; ++i) gb.runframe();
        clean = yub::savestatebytes(gb, md5, "fuzz.gb");
    }
};
