/*
 * Takes the motor bit out of RAM bank writes and leaves the rest to the MBC5 code; the motor state
 * travels in its own savestate chunk.
 */
#include "cart/mbc5rumble.h"

namespace yub {

bool tcartmbc5rumble::isstandardwrite(uint16_t address, uint8_t value) {
    if ((address & 0xF000) == 0x4000 || (address & 0xF000) == 0x5000) value &= uint8_t(~0x08);
    return tcartmbc5::isstandardwrite(address, value);
}

std::string tcartmbc5rumble::getname() const { return "MBC5-rumble"; }

void tcartmbc5rumble::writerom(uint16_t address, uint8_t value) {
    if (region(address) == 0x4000) {
        motor = (value >> 3) & 1;
        // Without this mask the motor bit would reach the bank number: 0x0B must give motor 1 and
        // bank 3, not a request for bank 11.
        value &= 7;
    }
    tcartmbc5::writerom(address, value);
}

void tcartmbc5rumble::savestatechunks(tchunkwriter& w) {
    writefields(w, "mbc5_motor", motor);
    tcartmbc5::savestatechunks(w);
}

bool tcartmbc5rumble::loadstatechunk(const tloadstate& c) {
    if (!c.is("mbc5_motor")) return tcartmbc5::loadstatechunk(c);
    readfields(c, motor);
    return true;
}

} // namespace yub
