#include "cart/bung.h"

namespace yub {

void tcartbung::savestatechunks(tchunkwriter& w) {
    w.writeint("bung_mode", mode, 1);
    w.writeint("bung_reg", reg, 1);
    w.writeint("bung_lockram", lockram, 1);
    w.writeint("bung_rambank", rambankoffset, 1);
    tcartmbcbank0::savestatechunks(w);
}

bool tcartbung::loadstatechunk(const tloadstate& c) {
    if (c.is("bung_mode"))
        mode = c.readblob(1)[0] != 0;
    else if (c.is("bung_reg"))
        reg = c.readblob(1)[0];
    else if (c.is("bung_lockram"))
        lockram = c.readblob(1)[0] != 0;
    else if (c.is("bung_rambank"))
        rambankoffset = c.readblob(1)[0] & 0x0F;
    else
        return tcartmbcbank0::loadstatechunk(c);
    return true;
}

std::string tcartbung::getname() const { return "bung"; }

void tcartbung::init() {
    mode = reg = lockram = rambankoffset = 0;
    if (!allocated) ramsize = 0x20000;
    tcartmbcbank0::init();
    // The board decodes 8 MiB whatever the image holds; the rest reads as erased flash.
    if (romimage.size() < boardsize) {
        romimage.resize(boardsize, 0xFF);
        rombufsize = boardsize;
    }
    rombankmask = 511;
    bank0selectable = true;
    setrombank0(0);
    setrombank(1);
}

void tcartbung::writerom(uint16_t address, uint8_t value) {
    switch (address & 0xF000) {
        case 0x0000:
        case 0x1000:
            mode = value == 0xC0;
            setramenable((value & 0x0F) == 0x0A && !lockram);
            break;
        case 0x2000: setrombank(int((value | (romb & 0x100)) + rombank0)); break;
        case 0x3000: setrombank(int(((romb & 0xFF) | ((value & 1u) << 8)) + rombank0)); break;
        case 0x4000:
        case 0x5000:
            if (!lockram) setrambank(value + rambankoffset);
            break;
        default: break;
    }
}

void tcartbung::writeram(uint16_t address, uint8_t value) {
    if (!mode) {
        if (!lockram) tcartmbcbank0::writeram(address, value);
        return;
    }
    if (address == 0xA000) {
        reg = value;
    } else if (address == 0xA100) {
        switch (reg) {
            case 0xA0:
                lockram = !(value & 0x80);
                if (lockram) {
                    ramenabled = false;
                    mapram();
                }
                break;
            case 0xA2:
                rambankoffset = value & 0x0F;
                setrambank(int(rambankoffset + rambank));
                break;
            case 0xA3:
                setrombank0(value * 2);
                setrombank(int(rombank0) + 1);
                break;
            default: break;
        }
    }
}

} // namespace yub
