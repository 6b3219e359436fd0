// MMM01: a menu cartridge. Until the menu locks the mapping it may set up where the chosen game
// starts; the first write to the RAM enable area locks it, and from then on the board behaves like
// an MBC1 of the game's own size whose banks count from that start.
#pragma once
#include "cart/mbcbank0.h"

namespace yub {

class tcartmmm01 : public tcartmbcbank0 {
  public:
    using tcartmbcbank0::tcartmbcbank0;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;

    // The game's first bank while unlocked; kept over a reset, as the board keeps it.
    uint32_t pendingbank0 = 0;
};

} // namespace yub
