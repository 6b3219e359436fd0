// The camera cartridge: an MBC3-like controller whose RAM bank register, with bit 4 set, maps the
// sensor's registers instead of RAM. The sensor itself is not modelled: its registers read 0.
#pragma once
#include "cart/mbc3.h"

namespace yub {

class tcartcamera : public tcartmbc3 {
  public:
    using tcartmbc3::tcartmbc3;
    std::string getname() const override;
    bool timedramreads() const override { return true; }
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    void setrambank(int bank) override;

    static constexpr uint32_t registerbank = 16;
};

} // namespace yub
