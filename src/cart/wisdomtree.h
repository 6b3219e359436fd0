// Wisdom Tree boards: a write anywhere in 0x0000-0x7FFF selects a 32 KiB bank by the low bits of
// its address; the value written does not matter.
#pragma once
#include "cart/mbcbank0.h"

namespace yub {

class tcartwisdomtree : public tcartmbcbank0 {
  public:
    using tcartmbcbank0::tcartmbcbank0;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;

  private:
    uint32_t lastbank32k() const { return (rombankmask + 1) / 2 - 1; }
};

} // namespace yub
