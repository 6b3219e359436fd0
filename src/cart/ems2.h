// EMS multicarts: a 4 MiB board with an MBC5-like bank register. While configuring, a write to
// 0x7000 moves the 32 KiB window at 0x0000 to the game last chosen through the bank register.
#pragma once
#include "cart/mbcbank0.h"

namespace yub {

class tcartems2 : public tcartmbcbank0 {
  public:
    using tcartmbcbank0::tcartmbcbank0;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void init() override;

    uint8_t lastwritten = 0;
    uint8_t configure = 0;

    static constexpr uint32_t boardsize = 0x400000;
};

} // namespace yub
