#include "cart/mbc2.h"

namespace yub {

bool tcartmbc2::isstandardwrite(uint16_t address, uint8_t value) {
    if (address < 0x2000) return (address & 0x100) == 0 && (value == 0 || value == 0x0A);
    if (address < 0x4000) return (address & 0x100) != 0 && value >= 1 && value <= 15 && value <= rombankmask;
    return false;
}

std::string tcartmbc2::getname() const { return "MBC2"; }

void tcartmbc2::writerom(uint16_t address, uint8_t value) {
    if (address < 0x2000) {
        if ((address & 0x100) == 0) setramenable((value & 0x0F) == 0x0A);
    } else if (address < 0x4000) {
        if (address & 0x100) setrombank(value & 0x0F);
    }
}

// Only the low four data lines reach the RAM; the upper half of a byte reads back as set.
void tcartmbc2::writeram(uint16_t address, uint8_t value) {
    const uint32_t offset = uint32_t(address - 0xA000);
    if (ramenabled && offset < 512) ramimage.data()[offset] = value | 0xF0;
}

uint8_t tcartmbc2::readram(uint16_t address) {
    const uint32_t offset = uint32_t(address - 0xA000);
    return ramenabled && offset < 512 ? uint8_t(ramimage.data()[offset] | 0xF0) : 0xFF;
}

void tcartmbc2::init() {
    ramsize = 512;
    tcartmbcbase::init();
    directram = false; // every RAM read needs the upper nibble set
    mapram();
}

} // namespace yub
