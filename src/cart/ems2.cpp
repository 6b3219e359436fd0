/*
 * Turns writes to the ROM area into bank changes for a board that holds several games. A program
 * sets the configure flag, writes a bank number, then writes to 0x7000, which moves both ROM
 * windows to that game. Later bank writes are combined with the chosen base.
 */
#include "cart/ems2.h"

namespace yub {

void tcartems2::savestatechunks(tchunkwriter& w) {
    w.writeint("ems_lastwritten", lastwritten, 1);
    w.writeint("ems_configure", configure, 1);
    tcartmbcbank0::savestatechunks(w);
}

bool tcartems2::loadstatechunk(const tloadstate& c) {
    if (c.is("ems_lastwritten"))
        lastwritten = c.readblob(1)[0];
    else if (c.is("ems_configure"))
        configure = c.readblob(1)[0] != 0;
    else
        return tcartmbcbank0::loadstatechunk(c);
    return true;
}

bool tcartems2::isstandardwrite(uint16_t address, uint8_t value) {
    switch (address & 0xF800) {
        case 0x0000: return value == 0 || value == 0x0A;
        case 0x1000: return value == 0xA5 || value == 0x98;
        case 0x2000:
        case 0x7000: return true;
        // The signed comparison makes the limit -1 without RAM, so even 0 is refused; 0x20000
        // bytes allow 0 to 15.
        case 0x4000: return int(value) <= int(ramsize / 8192) - 1;
        default: return false;
    }
}

std::string tcartems2::getname() const { return "EMS"; }

void tcartems2::init() {
    lastwritten = configure = 0;
    if (!allocated) ramsize = 0x20000;
    tcartmbcbank0::init();
    // 256 banks of 16 KiB make 4 MiB, so after padding bank mask 255 stays within the image.
    if (romimage.size() < boardsize) {
        romimage.resize(boardsize, 0xFF);
        rombufsize = boardsize;
    }
    rombankmask = 255;
    bank0selectable = true;
    setrombank0(0);
    setrombank(1);
}

void tcartems2::writerom(uint16_t address, uint8_t value) {
    switch (address & 0xF800) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        case 0x1000:
            if (value == 0xA5)
                configure = 1;
            else if (value == 0x98)
                configure = 0;
            break;
        case 0x2000:
            lastwritten = value;
            // With rombank0 at 0x40, writing 3 selects bank 0x43.
            setrombank(int((value | rombank0) & 0xFF));
            break;
        case 0x4000: setrambank(value); break;
        case 0x7000:
            if (configure) {
                // A last value of 0x41 puts bank 0x40 here and 0x41 in the upper window.
                setrombank0(lastwritten & 0xFE);
                setrombank(int(rombank0 | 1));
            }
            break;
        default: break;
    }
}

} // namespace yub
