/*
 * Decodes ROM-area writes in two phases, before and after the lock, and stores the pending start
 * bank ahead of the base class's state.
 */
#include "cart/mmm01.h"

namespace yub {

void tcartmmm01::savestatechunks(tchunkwriter& w) {
    w.writeint("mmm01_pendingbank0", int32_t(pendingbank0), 4);
    tcartmbcbank0::savestatechunks(w);
}

bool tcartmmm01::loadstatechunk(const tloadstate& c) {
    if (!c.is("mmm01_pendingbank0")) return tcartmbcbank0::loadstatechunk(c);
    pendingbank0 = uint32_t(c.readlongint()) & rombankmask;
    return true;
}

std::string tcartmmm01::getname() const { return "MMM01"; }

void tcartmmm01::writerom(uint16_t address, uint8_t value) {
    if (!lockedmode) {
        if (region(address) == 0x2000) {
            // Writing 4 makes bank 6 pending; nothing is remapped until the locking write.
            pendingbank0 = uint32_t(value) + 2;
        } else if (region(address) == 0x0000) {
            lockedmode = true;
            setrombank0(int(pendingbank0));
            setrombank(int(rombank0) + 1);
        }
        return;
    }
    switch (region(address)) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        // Zero becomes 1 before the start is added: with rombank0 at 6, values 0 and 1 both select
        // bank 7.
        case 0x2000: setrombank(int(((value & 0x7F) ? value & 0x7F : 1) + rombank0)); break;
        case 0x4000: setrambank(value & 0x0F); break;
        default: break;
    }
}

} // namespace yub
