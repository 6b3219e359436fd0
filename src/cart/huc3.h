// HuC3: an MBC3-like controller whose RAM area, depending on the mode written to 0x0000-0x1FFF,
// shows the RAM, the command and response registers of its clock chip, the chip's ready flag or the
// infrared port. The clock counts minutes of the day and days, and keeps 256 four-bit cells of
// memory that games use for the time and their alarms. The infrared port is not modelled: it reads
// as a port that sees no light.
//
// Modes (low four bits of the value): 0x0A RAM, 0x0B command (a write to the RAM area sends one),
// 0x0C response (a read gives the last command's high nibble and its result), 0x0D ready flag (reads
// 1: commands complete at once), 0x0E infrared; any other mode reads 0x01.
// Commands (high nibble, low nibble the argument): 0x1 read the cell at the address and move on,
// 0x3 write the argument to the cell and move on, 0x4 and 0x5 set the low and the high nibble of the
// address, 0x6 extended: 0 copies the clock into cells 0-5 (minutes of the day, then days, 12 bits
// each, low nibble first), 1 sets the clock from those cells, 2 answers 1 (ready).
#pragma once
#include "cart/clocksource.h"
#include "cart/mbc3.h"
#include <array>

namespace yub {

class tcarthuc3 : public tcartmbc3 {
  public:
    tcarthuc3(uint32_t romsize, uint32_t ramsize, bool battery, const tcartsettings* settings = nullptr);
    bool timedramreads() const override { return true; } // the clock's and the infrared's answers

    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    bool hasbatterydata() const override;
    void tick() override;
    void init() override;
    void loadsavextra(const uint8_t* bytes, size_t length) override;
    size_t getsavextra(std::vector<uint8_t>& bytes) override;
    void takebatteryfrom(const tcartmbcbase& old) override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;

    // Moves the clock forward by a number of seconds.
    void advance(int64_t seconds);
    void setclocksource(const tclocksource* source) { clocksrc = source ? source : &systemclocksource(); }

    static constexpr uint32_t minutesperday = 1440;
    static constexpr uint32_t daymask = 0xFFF;
    // The clock block after the RAM in the battery file: seconds, minutes of the day, days and the
    // time of writing (64-bit Unix seconds) as little-endian 32-bit words, then the 256 cells, two
    // to a byte, low nibble first.
    static constexpr size_t clockblocksize = 5 * 4 + 128;

    uint8_t mode = 0;
    uint8_t address = 0;
    uint8_t response = 0;
    std::array<uint8_t, 256> cells{};
    uint32_t seconds = 0, minutes = 0, days = 0;

  private:
    void command(uint8_t value);
    const tclocksource* clocksrc = &systemclocksource();
};

} // namespace yub
