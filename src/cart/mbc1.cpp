#include "cart/mbc1.h"

namespace yub {

// mbc1mode 1: ROM banking (the 2-bit register drives ROM address bits 19-20); 0: RAM banking.

bool tcartmbc1::isstandardwrite(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: return value == 0 || value == 0x0A;
        case 0x2000: return value >= 1 && value <= 0x1F && value <= rombankmask;
        case 0x4000:
            if (value > 3) return false;
            if (mbc1mode) return rombankmask >= 1 && value <= ((rombankmask - 1) >> 5);
            return int(value) <= maxrambank();
        default: return value <= 1;
    }
}

std::string tcartmbc1::getname() const { return "MBC1"; }

void tcartmbc1::writerom(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x0000: setramenable((value & 0x0F) == 0x0A); break;
        case 0x2000: {
            // The zero check sees only the five register bits, so 0x20 selects bank 1, not 0x20.
            uint32_t low = value & 0x1F;
            if (low == 0) low = 1;
            setrombank(int((rombank & 0x60) | low));
            break;
        }
        case 0x4000:
            if (mbc1mode)
                setrombank(int(((value & 3u) << 5) | (rombank & 0x1F)));
            else
                setrambank(value & 3);
            break;
        default: {
            const uint32_t upper = mbc1mode ? (rombank >> 5) & 3 : rambank;
            mbc1mode = (value & 1) == 0;
            if (mbc1mode) {
                setrombank(int((rombank & 0x1F) | (upper << 5)));
                setrambank(0);
            } else {
                setrombank(int(rombank & 0x1F));
                setrambank(int(upper));
            }
            break;
        }
    }
}

void tcartmbc1::init() {
    tcartmbcbase::init();
    mbc1mode = true;
}

} // namespace yub
