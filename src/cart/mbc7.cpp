#include "cart/mbc7.h"
#include <algorithm>

namespace yub {

namespace {
constexpr uint8_t cbit = 0x40, csbit = 0x80, dibit = 0x02;
}

bool tcartmbc7::isstandardwrite(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: return value == 0 || value == 0x0A;
        case 0x2000: return value <= 127 && value <= rombankmask;
        case 0x4000: return value < 8 || value == 0x40;
        default: return false;
    }
}

std::string tcartmbc7::getname() const { return "MBC7"; }

void tcartmbc7::init() {
    if (!allocated) ramsize = eepromsize;
    ee = {};
    tcartmbcbase::init();
    bank0selectable = true;
}

void tcartmbc7::settilt(int x, int y) {
    tiltx = std::clamp(x, 0, 511);
    tilty = std::clamp(y, 0, 511);
}

// Register numbers reach 255, so the debugger can view the register bank the program selected.
int tcartmbc7::maxrambank() const { return 255; }

void tcartmbc7::setrambank(int bank) {
    rambank = uint32_t(bank) & 0xFF;
    directram = rambank < 8;
    mapram();
}

// Every read of the RAM area goes through readram: the register bank has no memory behind it.
void tcartmbc7::mapram() {
    if (pages)
        for (int p = 0xA; p < 0xC; ++p) (*pages)[p] = {nullptr, &readramhandler, this};
}

void tcartmbc7::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        case 0x2000: setrombank(value); break;
        case 0x4000: setrambank(value); break;
        default: break;
    }
}

uint8_t tcartmbc7::readram(uint16_t address) {
    if (!registers()) return tcartmbcbase::readram(address);
    if (!ramenabled) return 0xFF;
    // The sensor's centre reads 0x800; tilting right (or down) lowers the value.
    const uint16_t x = uint16_t(0x7FF + (256 - tiltx)), y = uint16_t(0x7FF + (256 - tilty));
    switch (address & 0xF0) {
        case 0x20: return uint8_t(x);
        case 0x30: return uint8_t(x >> 8);
        case 0x40: return uint8_t(y);
        case 0x50: return uint8_t(y >> 8);
        case 0x80: return ee.dataout;
        case 0x00:
        case 0x10:
        case 0x60:
        case 0x70: return 0;
        default: return 0xFF;
    }
}

void tcartmbc7::writeram(uint16_t address, uint8_t value) {
    if (!registers()) {
        tcartmbcbase::writeram(address, value);
        return;
    }
    if (ramenabled && address == 0xA080) eepromwrite(value);
}

uint16_t tcartmbc7::eepromword(uint8_t address) const {
    const uint8_t* p = ramimage.data() + 2 * size_t(address);
    return uint16_t(p[0] << 8 | p[1]);
}

void tcartmbc7::store(uint8_t address, uint16_t word) {
    uint8_t* p = ramimage.data() + 2 * size_t(address);
    p[0] = uint8_t(word >> 8);
    p[1] = uint8_t(word);
}

void tcartmbc7::eepromwrite(uint8_t value) {
    const uint8_t cs = (value & csbit) ? 1 : 0, clk = (value & cbit) ? 1 : 0;
    if (cs && !ee.cs) {
        if (ee.phase == ee_writing) {
            // The self-timed write finished while the chip was deselected; it now reports ready, and
            // a start bit clears that report and begins the next command (93LC66 data sheet).
            if (ee.writeenable) {
                if (ee.writeall)
                    for (int a = 0; a < 256; ++a) store(uint8_t(a), ee.shift);
                else
                    store(ee.address, ee.shift);
            }
            ee.writeall = 0;
            ee.dataout = 1;
        }
        ee.waitstart = 1;
        ee.phase = ee_idle;
    }
    if (cs && clk && !ee.clk) clockin(value & dibit);
    if (cs && !clk && ee.clk && ee.phase == ee_read) {
        ee.dataout = (ee.shift >> 15) & 1;
        ee.shift = uint16_t(ee.shift << 1);
        if (++ee.bits >= 16) ee.phase = ee_idle;
    }
    ee.cs = cs;
    ee.clk = clk;
}

void tcartmbc7::clockin(bool bit) {
    switch (ee.phase) {
        case ee_idle:
            if (ee.waitstart && bit) {
                ee.waitstart = 0;
                ee.phase = ee_opcode;
                ee.bits = 0;
                ee.shift = 0;
            }
            break;
        case ee_opcode:
            ee.shift = uint16_t(ee.shift << 1 | bit);
            if (++ee.bits == 2) {
                ee.opcode = uint8_t(ee.shift & 3);
                ee.phase = ee_address;
                ee.bits = 0;
                ee.shift = 0;
            }
            break;
        case ee_address:
            ee.shift = uint16_t(ee.shift << 1 | bit);
            if (++ee.bits < 8) break;
            ee.address = uint8_t(ee.shift);
            ee.bits = 0;
            ee.shift = 0;
            ee.phase = ee_data;
            if (ee.opcode == 0) {
                switch (ee.address >> 6) {
                    case 0: ee.writeenable = 0, ee.phase = ee_idle; break; // EWDS
                    case 3: ee.writeenable = 1, ee.phase = ee_idle; break; // EWEN
                    case 2:
                        // ERAL takes no data: it runs when the chip is deselected.
                        ee.shift = 0xFFFF;
                        ee.writeall = 1;
                        ee.phase = ee_writing;
                        ee.dataout = 0;
                        break;
                    default: break; // WRAL: 16 data bits follow
                }
            } else if (ee.opcode == 3) {
                // ERASE takes no data either.
                ee.shift = 0xFFFF;
                ee.phase = ee_writing;
                ee.dataout = 0;
            } else if (ee.opcode == 2) {
                ee.dataout = 0; // the dummy zero before the word
            }
            break;
        case ee_data:
            if (ee.opcode == 2) {
                ee.shift = eepromword(ee.address);
                ee.bits = 0;
                ee.phase = ee_read;
                break;
            }
            ee.shift = uint16_t(ee.shift << 1 | bit);
            if (++ee.bits < 16) break;
            ee.writeall = ee.opcode == 0; // WRAL
            ee.phase = ee_writing;
            ee.dataout = 0;
            break;
        default: break; // shifting out, or busy writing: data in is not looked at
    }
}

// The transfer in progress belongs to the state: a state saved in the middle of a command goes on
// with that command, and one saved without it starts the chip idle, never half-way through the
// command that was running before the load.
void tcartmbc7::savestatechunks(tchunkwriter& w) {
    writefields(w, "mbc7_eeprom", ee.cs, ee.clk, ee.phase, ee.shift, ee.bits, ee.opcode, ee.address,
                ee.waitstart, ee.writeenable, ee.dataout, ee.writeall);
    tcartmbcbase::savestatechunks(w);
}

bool tcartmbc7::loadstatechunk(const tloadstate& c) {
    if (c.is("_BEGIN")) {
        ee = {};
    } else if (c.is("mbc7_eeprom")) {
        readfields(c, ee.cs, ee.clk, ee.phase, ee.shift, ee.bits, ee.opcode, ee.address, ee.waitstart,
                   ee.writeenable, ee.dataout, ee.writeall);
        if (ee.phase > ee_writing || ee.bits > 16 || ee.opcode > 3) ee = {};
        ee.cs &= 1, ee.clk &= 1, ee.waitstart &= 1, ee.writeenable &= 1, ee.dataout &= 1, ee.writeall &= 1;
        return true;
    }
    return tcartmbcbase::loadstatechunk(c);
}

} // namespace yub
