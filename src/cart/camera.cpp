#include "cart/camera.h"

namespace yub {

std::string tcartcamera::getname() const { return "GB_Camera"; }

void tcartcamera::writerom(uint16_t address, uint8_t value) {
    if (region(address) == 0x4000)
        setrambank(value & 0x1F);
    else
        tcartmbc3::writerom(address, value);
}

void tcartcamera::writeram(uint16_t address, uint8_t value) {
    if (rambank != registerbank) tcartmbc3::writeram(address, value);
}

uint8_t tcartcamera::readram(uint16_t address) {
    return rambank == registerbank ? 0 : tcartmbc3::readram(address);
}

void tcartcamera::setrambank(int bank) {
    if (bank & 0x10) {
        rambank = registerbank;
        directram = false;
        mapram();
        return;
    }
    directram = true;
    tcartmbc3::setrambank(bank & 0x0F);
}

} // namespace yub
