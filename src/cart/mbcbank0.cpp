#include "cart/mbcbank0.h"

namespace yub {

namespace {
constexpr uint32_t rombanksize = 0x4000;
}

int tcartmbcbank0::getbank(uint16_t address) {
    if (address < 0x4000) return int(rombank0);
    return tcartmbcbase::getbank(address);
}

void tcartmbcbank0::setbank(uint16_t address, int bank) {
    if (address < 0x4000)
        setrombank0(bank);
    else
        tcartmbcbase::setbank(address, bank);
}

void tcartmbcbank0::savestatechunks(tchunkwriter& w) {
    w.writeint("rombank0", int32_t(rombank0), 4);
    w.writeint("mbcbank0_lockedmode", lockedmode, 1);
    tcartmbcbase::savestatechunks(w);
}

bool tcartmbcbank0::loadstatechunk(const tloadstate& c) {
    if (c.is("rombank0")) {
        // Only the bank lines the board has: a state cannot point the page table past the image.
        rombank0 = uint32_t(c.readlongint()) & rombankmask;
    } else if (c.is("mbcbank0_lockedmode")) {
        lockedmode = c.readblob(1)[0] != 0;
    } else {
        return tcartmbcbase::loadstatechunk(c);
    }
    return true;
}

uint8_t tcartmbcbank0::rombyte(uint32_t bank, uint16_t address) const {
    const uint64_t offset = uint64_t(bank) * rombanksize + (address & 0x3FFF);
    return offset < romsize && offset < romimage.size() ? romimage.data()[offset] : 0xFF;
}

uint8_t tcartmbcbank0::readrom(uint16_t address) {
    return rombyte(address < 0x4000 ? rombank0 : rombank, address);
}

void tcartmbcbank0::init() {
    lockedmode = false;
    rombank0 = 0;
    tcartmbcbase::init();
    setrombank0(0);
}

// The byte the CPU would read with that bank mapped, worked out without switching anything: the
// debugger's views must show what the CPU sees and leave the mapping alone.
uint8_t tcartmbcbank0::debugreadrom(int bank, uint16_t address) {
    if (bank < 0) bank = int(address < 0x4000 ? rombank0 : rombank);
    return rombyte(uint32_t(bank), address);
}

void tcartmbcbank0::maprom() {
    tcartmbcbase::maprom();
    if (!pages) return;
    const bool direct =
        directrom && (uint64_t(rombank0) + 1) * rombanksize <= rombufsize && rombufsize <= romimage.size();
    const uint8_t* base = direct ? romimage.data() + uint64_t(rombank0) * rombanksize : nullptr;
    for (int p = 0; p < 4; ++p) (*pages)[p] = {base ? base + p * 0x1000 : nullptr, &readromhandler, this};
}

void tcartmbcbank0::setrombank0(int bank) {
    rombank0 = uint32_t(bank) & rombankmask;
    maprom();
}

} // namespace yub
