// Sachen boards: the bank at 0x0000-0x3FFF is switchable, and 0x0100-0x01FF show the first 256
// bytes of that bank. That is how the console's boot program finds an intact logo at 0x0104 while
// the header there holds the board's own bytes.
#pragma once
#include "cart/mbcbank0.h"

namespace yub {

class tcartsachen : public tcartmbcbank0 {
  public:
    using tcartmbcbank0::tcartmbcbank0;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    uint8_t readrom(uint16_t address) override;
    uint8_t debugreadrom(int bank, uint16_t address) override;
    void maprom() override;
};

} // namespace yub
