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
    void mapfixed() override;
    uint8_t readrom(uint16_t address) override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;

  private:
    // The registers as written. Banks beyond the ROM's size are masked only where they are used, as
    // the controller's address lines do (mooneye mbc1 rom_512kb).
    uint32_t bank1 = 1, bank2 = 0;
    // Multicarts wire the upper register to ROM address bits 18-19 and use only four bits of the
    // lower one (mooneye mbc1 multicart_rom_8Mb).
    bool multicart = false;
    uint32_t upperbits() const { return bank2 << (multicart ? 4 : 5); }
    uint32_t lowerbank() const { return mbc1mode ? 0 : upperbits() & rombankmask; }
    void applybanks();
};

} // namespace yub
