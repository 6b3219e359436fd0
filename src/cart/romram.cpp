#include "cart/romram.h"

namespace yub {

bool tcartromram::isstandardwrite(uint16_t address, uint8_t value) {
    // Programs written for a controller still send the usual enable and bank-1 writes.
    if (address == 0x0000) return value == 0 || value == 0x0A;
    return address == 0x2000 && value == 1;
}

std::string tcartromram::getname() const { return "romram"; }

void tcartromram::init() {
    tcartmbcbase::init();
    ramenabled = true; // no enable register on the board
    mapram();
}

} // namespace yub
