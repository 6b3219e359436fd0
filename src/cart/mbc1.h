// MBC1: 5-bit ROM bank register, a 2-bit register that extends the ROM bank or selects the RAM bank,
// and the mode bit that chooses between the two.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartmbc1 : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void init() override;
};

} // namespace yub
