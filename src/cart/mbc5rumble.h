// MBC5 with a rumble motor: bit 3 of the RAM bank register drives the motor instead of a bank line.
#pragma once
#include "cart/mbc5.h"

namespace yub {

class tcartmbc5rumble : public tcartmbc5 {
  public:
    using tcartmbc5::tcartmbc5;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;

    uint8_t motor = 0;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
};

} // namespace yub
