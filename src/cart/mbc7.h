// MBC7: ROM banking, a two-axis accelerometer and a 93LC66-style serial EEPROM of 256 16-bit words
// in place of cartridge RAM. With RAM enabled and a RAM bank of 8 or more (games use 0x40), the
// RAM area shows the controller's registers: the sensor's X and Y at 0xAx20-0xAx50, and the
// EEPROM's data-out bit at 0xAx80, where writes drive the chip's select, clock and data-in lines.
//
// The EEPROM is the cartridge's RAM image (high byte of each word first), so its battery file is the
// 512 bytes of the chip.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartmbc7 : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool timedramreads() const override { return true; } // the sensor and the EEPROM's lines

    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    void init() override;
    void settilt(int x, int y) override;
    int maxrambank() const override;
    void mapram() override;
    void setrambank(int bank) override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;

    static constexpr uint32_t eepromsize = 512;

    // The EEPROM's serial transfer.
    enum tphase : uint8_t {
        ee_idle,
        ee_opcode,  // shifting in the 2 opcode bits
        ee_address, // shifting in the 8 address bits
        ee_data,    // shifting in data bits (or the dummy bit of a read)
        ee_read,    // shifting the word out
        ee_writing, // a write waits for the next chip select
    };
    struct teeprom {
        uint8_t cs = 0, clk = 0;
        uint8_t phase = ee_idle;
        uint16_t shift = 0;
        uint8_t bits = 0; // bits shifted in or out in the current phase
        uint8_t opcode = 0;
        uint8_t address = 0;
        uint8_t waitstart = 0;   // selected, waiting for the start bit
        uint8_t writeenable = 0; // EWEN given, EWDS not since
        uint8_t dataout = 1;     // 1: ready
        uint8_t writeall = 0;    // the pending write goes to every word
    } ee;

    // Tilt as the sensor reads it: 0 to 511 across each axis, 255 level. The driver sets it.
    int tiltx = 255, tilty = 255;

    uint16_t eepromword(uint8_t address) const;

  private:
    void eepromwrite(uint8_t value);
    void clockin(bool bit);
    void store(uint8_t address, uint16_t word);
    bool registers() const { return rambank >= 8; }
};

} // namespace yub
