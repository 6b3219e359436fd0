// A program for cheat searches: once per frame, in vertical blank, C123 counts up, C140 counts down
// and C150 flips between 0 and 1; one counter among decoys.
#pragma once
#include "cartfixture.h"
#include <algorithm>
#include <cstdint>
#include <vector>

namespace carttest {

// Puts the program at the entry point of rom and fixes the header's checksum.
inline void placecounterprogram(std::vector<uint8_t>& rom) {
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    const uint8_t code[] = {
        0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA,       // wait for line 144
        0x21, 0x23, 0xC1, 0x34,                   // inc (C123)
        0x21, 0x40, 0xC1, 0x35,                   // dec (C140)
        0x21, 0x50, 0xC1, 0x7E, 0xEE, 0x01, 0x77, // C150 ^= 1
        0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA,       // wait for line 144 to end
        0xC3, 0x50, 0x01,
    };
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    fixchecksums(rom);
}

} // namespace carttest
