// The base of the multicart and unlicensed boards whose controller also switches the bank at
// 0x0000-0x3FFF: a menu cartridge starts each game as if it sat alone on its own cartridge.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartmbcbank0 : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool multicart() const override { return true; }

    int getbank(uint16_t address) override;
    void setbank(uint16_t address, int bank) override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    uint8_t readrom(uint16_t address) override;
    void init() override;
    uint8_t debugreadrom(int bank, uint16_t address) override;
    void maprom() override;

    virtual void setrombank0(int bank); // 28

    uint32_t rombank0 = 0;
    bool lockedmode = false;

  protected:
    // The ROM byte at a bank and an address inside it, 0xFF past the image.
    uint8_t rombyte(uint32_t bank, uint16_t address) const;
};

} // namespace yub
