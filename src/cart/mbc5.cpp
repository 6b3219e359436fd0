/*
 * Turns writes to the ROM area into bank and RAM-enable requests for the base class, which masks
 * them and remaps the pages. isstandardwrite changes nothing: it judges whether a write fits the
 * banks present.
 */
#include "cart/mbc5.h"

namespace yub {

bool tcartmbc5::isstandardwrite(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x0000:
        case 0x1000: return value == 0 || value == 0x0A;
        case 0x2000: return ((rombank & 0x100) | value) <= rombankmask;
        case 0x3000: return ((uint32_t(value) << 8) | (rombank & 0xFF)) <= rombankmask;
        case 0x4000:
        case 0x5000: return value <= 15 && int(value) <= maxrambank();
        default: return false;
    }
}

std::string tcartmbc5::getname() const { return "MBC5"; }

void tcartmbc5::writerom(uint16_t address, uint8_t value) {
    // Bank 1 is selected at power-on; once the program writes a register, 0 means bank 0.
    bank0selectable = true;
    switch (address & 0xF000) {
        case 0x0000:
        case 0x1000: setramenable((value & 0x0F) == 0x0A); break;
        // romb holds the last request before masking, so the other register's bit survives: with
        // romb 0x105, writing 0x20 here requests 0x120.
        case 0x2000: setrombank(int(value | (romb & 0x100))); break;
        case 0x3000: setrombank(int((romb & 0xFF) | ((value & 1u) << 8))); break;
        case 0x4000:
        case 0x5000: setrambank(value & 0x0F); break;
        default: break;
    }
}

} // namespace yub
