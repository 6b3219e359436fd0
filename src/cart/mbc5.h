// MBC5: 9-bit ROM bank in two registers, 16 RAM banks. Unlike the older controllers, bank 0 can be
// selected at 0x4000-0x7FFF.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartmbc5 : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
};

} // namespace yub
