// HuC1: an MBC1-like controller with a 6-bit ROM bank register, four RAM banks and an infrared
// port in place of the RAM while RAM is not selected. The infrared port is not modelled; it reads as
// the board's idle value.
#pragma once
#include "cart/mbc1.h"

namespace yub {

class tcarthuc1 : public tcartmbc1 {
  public:
    tcarthuc1(uint32_t romsize, uint32_t ramsize, bool battery, const tcartsettings* settings = nullptr);
    bool timedramreads() const override { return true; } // the infrared port
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    void init() override;
};

} // namespace yub
