// MBC3 without its clock: 7-bit ROM bank, 4 RAM banks, RAM enable. The latch register at 0x6000 only
// matters with the clock (tcartmbc3timer).
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartmbc3 : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
};

} // namespace yub
