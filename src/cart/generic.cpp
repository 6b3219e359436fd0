#include "cart/generic.h"

namespace yub {

// mbc1mode set: MBC1 style, the 0x4000 register gives ROM bank bits 5-6; clear: one 8-bit ROM bank
// register and a RAM bank register.

bool tcartgeneric::isstandardwrite(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: return value == 0 || value == 0x0A;
        case 0x2000: return value >= 1 && value <= rombankmask;
        case 0x4000: return value < ramsize / 8192;
        default: return value <= 1;
    }
}

std::string tcartgeneric::getname() const { return "pdrom"; }

void tcartgeneric::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: break;
        case 0x2000: setrombank(mbc1mode ? int((value & 0x1Fu) | (rombank & 0xE0)) : value); break;
        case 0x4000:
            if (mbc1mode)
                setrombank(int(((value & 3u) << 5) | (rombank & 0x1F)));
            else
                setrambank(value);
            break;
        default: mbc1mode = (value & 1) == 0; break;
    }
}

void tcartgeneric::init() {
    mbc1mode = false;
    tcartmbcbase::init();
    setramenable(true);
}

} // namespace yub
