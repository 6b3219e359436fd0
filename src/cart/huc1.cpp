#include "cart/huc1.h"

namespace yub {

tcarthuc1::tcarthuc1(uint32_t rom, uint32_t ram, bool bat, const tcartsettings* s)
    : tcartmbc1(rom, ram, bat, s) {
    honourramenable = true;
}

std::string tcarthuc1::getname() const { return "HuC1"; }

void tcarthuc1::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        case 0x2000: setrombank(value & 0x7F); break;
        case 0x4000: setrambank(value & 0x0F); break;
        default: break;
    }
}

void tcarthuc1::init() {
    tcartmbc1::init();
    bank0selectable = false; // a 0 written to the bank register selects bank 1
    setrombank(1);
}

uint8_t tcarthuc1::readram(uint16_t address) { return ramenabled ? tcartmbc1::readram(address) : 0x01; }

// The bank registers are the base class's own: MBC1's register pair does not apply.
void tcarthuc1::savestatechunks(tchunkwriter& w) { tcartmbcbase::savestatechunks(w); }

bool tcarthuc1::loadstatechunk(const tloadstate& c) {
    const bool known = tcartmbcbase::loadstatechunk(c);
    if (c.is("mbc1mode")) mbc1mode = true; // bank 0 stays at 0x0000
    return known;
}

} // namespace yub
