// MBC3 with its real-time clock: five counters (seconds, minutes, hours, day low, day high with halt
// and carry bits) and a latched copy that the program reads. The clock ticks once per emulated second
// and catches up with the time that passed while the console was off when the battery file is read.
#pragma once
#include "cart/clocksource.h"
#include "cart/mbc3.h"
#include <array>

namespace yub {

class tcartmbc3timer : public tcartmbc3 {
  public:
    using tcartmbc3::tcartmbc3;

    enum { S, M, H, DL, DH };
    static constexpr size_t clockblocksize = 48;

    bool isstandardwrite(uint16_t address, uint8_t value) override;
    int loadsav() override;
    std::string savesav() override;
    void takebatteryfrom(const tcartmbcbase& old) override;
    void tick() override;
    std::string getname() const override;
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    bool hasbatterydata() const override;
    void loadsavextra(const uint8_t* bytes, size_t length) override;
    size_t getsavextra(std::vector<uint8_t>& bytes) override;
    void debugwriteram(int bank, uint16_t address, uint8_t value) override;
    int maxrambank() const override;
    void mapram() override;

    // Moves the clock forward by the given number of seconds, carrying into the day counter.
    void advance(int64_t seconds);

    void setclocksource(const tclocksource* source) { clocksrc = source ? source : &systemclocksource(); }

    std::array<uint32_t, 5> regs{};
    std::array<uint32_t, 5> latched{};
    uint8_t latch = 0;
    uint8_t clockmapped = 0;
    uint8_t clockfromsav = 0;

  private:
    bool readrtcfile();
    bool rtcunreadable = false; // the ".rtc" file was there but could not be read
    std::string writertcfile();
    const tclocksource* clocksrc = &systemclocksource();
};

} // namespace yub
