// The permissive mapper for unknown cartridge types, images too large for their header and the
// troubleshooting mode for broken homebrew boards: RAM is always on, and the bank registers take
// whatever a program written for MBC1 or MBC5 would write.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartgeneric : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void init() override;
};

} // namespace yub
