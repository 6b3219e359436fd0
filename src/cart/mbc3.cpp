/*
 * Decodes writes to the ROM area into RAM enable and bank changes, and separately judges which
 * values count as ordinary.
 */
#include "cart/mbc3.h"

namespace yub {

bool tcartmbc3::isstandardwrite(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: return value == 0 || value == 0x0A;
        case 0x2000: return value >= 1 && value <= 0x7F && value <= rombankmask;
        // 32 KiB of RAM allows 0 to 3; without RAM no value passes.
        case 0x4000: return value <= 15 && value < ramsize / 8192;
        default: return false;
    }
}

std::string tcartmbc3::getname() const { return "MBC3"; }

void tcartmbc3::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        // Bit 7 is dropped, so 0x85 asks for bank 5.
        case 0x2000: setrombank(value & 0x7F); break;
        case 0x4000: setrambank(value & 0x0F); break;
        default: break;
    }
}

} // namespace yub
