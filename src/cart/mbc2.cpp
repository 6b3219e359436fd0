#include "cart/mbc2.h"

namespace yub {

bool tcartmbc2::isstandardwrite(uint16_t address, uint8_t value) {
    if (address < 0x2000) return (address & 0x100) == 0 && (value == 0 || value == 0x0A);
    if (address < 0x4000) return (address & 0x100) != 0 && value >= 1 && value <= 15 && value <= rombankmask;
    return false;
}

std::string tcartmbc2::getname() const { return "MBC2"; }

// Both registers answer in the whole of 0x0000-0x3FFF; address bit 8 picks which (mooneye mbc2
// bits_ramg and bits_romb).
void tcartmbc2::writerom(uint16_t address, uint8_t value) {
    if (address >= 0x4000) return;
    if (address & 0x100)
        setrombank(value & 0x0F);
    else
        setramenable((value & 0x0F) == 0x0A);
}

// Only the low four data lines reach the RAM; the upper half of a byte reads back as set. The 512
// half-bytes repeat through 0xA000-0xBFFF, since the chip sees only nine address lines (mooneye
// mbc2 ram).
void tcartmbc2::writeram(uint16_t address, uint8_t value) {
    if (ramenabled) ramimage.data()[address & 0x1FF] = value | 0xF0;
}

uint8_t tcartmbc2::readram(uint16_t address) {
    return ramenabled ? uint8_t(ramimage.data()[address & 0x1FF] | 0xF0) : 0xFF;
}

void tcartmbc2::init() {
    ramsize = 512;
    tcartmbcbase::init();
    directram = false; // every RAM read needs the upper nibble set
    mapram();
}

} // namespace yub
