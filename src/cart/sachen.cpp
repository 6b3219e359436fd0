#include "cart/sachen.h"

namespace yub {

namespace {
uint16_t unscrambled(uint16_t address) { return (address & 0xFF00) == 0x0100 ? address & 0xFF : address; }
} // namespace

std::string tcartsachen::getname() const { return "Sachen"; }

void tcartsachen::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000:
            directrom = false;
            setrombank0(value);
            setrombank(value + 1);
            break;
        case 0x2000: setrombank(int(rombank0) + (value ? value : 1)); break;
        case 0x4000: setrambank(value & 0x0F); break;
        default: break;
    }
}

uint8_t tcartsachen::readrom(uint16_t address) { return tcartmbcbank0::readrom(unscrambled(address)); }

uint8_t tcartsachen::debugreadrom(int bank, uint16_t address) {
    return tcartmbcbank0::debugreadrom(bank, unscrambled(address));
}

// Page 0 holds the remapped area, so it always goes through readrom: the CPU, the boot program
// and the debugger then all see the same bytes there.
void tcartsachen::maprom() {
    tcartmbcbank0::maprom();
    if (pages) (*pages)[0].ptr = nullptr;
}

} // namespace yub
