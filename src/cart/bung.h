// Bung flash cartridges: an 8 MiB board with an MBC5-like register set and 128 KiB of RAM. In its
// menu mode the RAM area holds control registers: a RAM lock, a RAM bank offset and the 32 KiB
// slot at which the chosen game starts.
#pragma once
#include "cart/mbcbank0.h"

namespace yub {

class tcartbung : public tcartmbcbank0 {
  public:
    using tcartmbcbank0::tcartmbcbank0;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    void init() override;

    uint8_t mode = 0;    // menu mode: the RAM area holds the control registers
    uint8_t reg = 0;     // the control register selected at 0xA000
    uint8_t lockram = 0; // RAM locked: no enable, no bank switch, no writes
    uint8_t rambankoffset = 0;

    static constexpr uint32_t boardsize = 0x800000;
};

} // namespace yub
