// MBC2: up to 16 ROM banks and 512 half-bytes of RAM inside the controller. Address bit 8 decides
// whether a write in 0x0000-0x3FFF goes to the RAM enable or the ROM bank register.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartmbc2 : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    void init() override;
};

} // namespace yub
