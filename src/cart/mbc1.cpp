#include "cart/mbc1.h"
#include <cstring>

namespace yub {

// mbc1mode 1: ROM banking (the 2-bit register drives ROM address bits 19-20); 0: RAM banking.

bool tcartmbc1::isstandardwrite(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: return value == 0 || value == 0x0A;
        case 0x2000: return value >= 1 && value <= 0x1F && value <= rombankmask;
        case 0x4000:
            if (value > 3) return false;
            if (mbc1mode) return rombankmask >= 1 && value <= ((rombankmask - 1) >> 5);
            return int(value) <= maxrambank();
        default: return value <= 1;
    }
}

std::string tcartmbc1::getname() const { return "MBC1"; }

void tcartmbc1::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        case 0x2000: {
            // The zero check sees only the five register bits, so 0x20 selects bank 1, not 0x20.
            bank1 = value & 0x1F;
            if (bank1 == 0) bank1 = 1;
            applybanks();
            break;
        }
        case 0x4000:
            // The 2-bit register drives ROM address bits 19-20 in both modes (mooneye mbc1 rom_*
            // tests); in RAM banking mode it also selects the RAM bank and the bank at 0x0000.
            bank2 = value & 3u;
            applybanks();
            break;
        default:
            mbc1mode = (value & 1) == 0;
            applybanks();
            break;
    }
}

// The two bank registers as written: the ROM bank the base class keeps is made from both.
void tcartmbc1::savestatechunks(tchunkwriter& w) {
    writefields(w, "mbc1_banks", bank1, bank2);
    tcartmbcbase::savestatechunks(w);
}

bool tcartmbc1::loadstatechunk(const tloadstate& c) {
    if (c.is("mbc1_banks")) {
        readfields(c, bank1, bank2);
        bank1 = (bank1 & 0x1F) ? bank1 & 0x1F : 1;
        bank2 &= 3;
        return true;
    }
    const bool known = tcartmbcbase::loadstatechunk(c);
    if (c.is("_END")) applybanks();
    return known;
}

void tcartmbc1::applybanks() {
    setrombank(int(upperbits() | (bank1 & (multicart ? 0x0F : 0x1F))));
    setrambank(mbc1mode ? 0 : int(bank2));
    mapfixed();
}

void tcartmbc1::mapfixed() {
    if (pages) {
        const uint64_t base = uint64_t(lowerbank()) * 0x4000;
        const bool direct = directrom && base + 0x4000 <= romimage.size();
        for (int p = 0; p < 4; ++p)
            (*pages)[p] = {direct ? romimage.data() + base + p * 0x1000 : nullptr, &readromhandler, this};
    }
    maprom();
}

uint8_t tcartmbc1::readrom(uint16_t address) {
    if (address >= 0x4000) return tcartmbcbase::readrom(address);
    const uint64_t offset = uint64_t(lowerbank()) * 0x4000 + address;
    return offset < romsize && offset < romimage.size() ? romimage.data()[offset] : 0xFF;
}

void tcartmbc1::init() {
    bank1 = 1, bank2 = 0;
    mbc1mode = true;
    tcartmbcbase::init();
    // The zero check is done on the register itself; a bank that masks to 0 stays 0.
    bank0selectable = true;
    // A multicart of 1 MiB holds a second game, with its own header logo, at bank 0x10.
    multicart = romsize == 0x100000 && romimage.size() >= 0x40134 &&
                std::memcmp(romimage.data() + 0x104, romimage.data() + 0x40104, 0x30) == 0;
    applybanks();
}

} // namespace yub
