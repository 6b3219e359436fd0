#include "cart/wisdomtree.h"

namespace yub {

bool tcartwisdomtree::isstandardwrite(uint16_t address, uint8_t) {
    return address <= 255 && address <= lastbank32k();
}

std::string tcartwisdomtree::getname() const { return "wisdomtree"; }

void tcartwisdomtree::writerom(uint16_t address, uint8_t) {
    const uint32_t n = address & lastbank32k();
    setrombank0(int(2 * n));
    setrombank(int(2 * n + 1));
}

} // namespace yub
