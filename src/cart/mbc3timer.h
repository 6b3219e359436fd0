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
    // The bits each clock register has: seconds and minutes 6, hours 5, day low 8, and day high
    // its day bit 8, halt and carry.
    static const std::array<uint32_t, 5> registermask;
    static constexpr size_t clockblocksize = 48;

    bool isstandardwrite(uint16_t address, uint8_t value) override;
    int loadsav() override;
    std::string savesav() override;
    void takebatteryfrom(const tcartmbcbase& old) override;
    void tick() override;
    std::string getname() const override;
    bool timedramreads() const override { return true; }
    void writerom(uint16_t address, uint8_t value) override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readram(uint16_t address) override;
    bool hasbatterydata() const override;
    void loadsavextra(const uint8_t* bytes, size_t length) override;
    size_t getsavextra(std::vector<uint8_t>& bytes) override;
    void debugwriteram(int bank, uint16_t address, uint8_t value) override;
    int maxrambank() const override;
    void mapram() override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;

    // Moves the clock forward by the given number of seconds, carrying into the day counter.
    void advance(int64_t seconds);
    // Brings the counters up to the machine's present time (in a machine; nothing outside one).
    void catchup();

    void setclocksource(const tclocksource* source) { clocksrc = source ? source : &systemclocksource(); }

    void init() override;

    std::array<uint32_t, 5> regs{};
    std::array<uint32_t, 5> latched{};
    uint8_t latch = 0;
    uint8_t clockmapped = 0;
    uint8_t clockfromsav = 0;
    // The clock's own sub-second counter, in machine time units: a second ends when it reaches
    // 2 097 152. It runs while the clock is not halted; writing the seconds register clears it.
    uint32_t subsecond = 0;
    uint32_t lastsync = 0; // machine time the counters were brought up to
    bool synced = false;

  private:
    bool readrtcfile();
    void countsecond();
    bool rtcunreadable = false; // the ".rtc" file was there but could not be read
    std::string writertcfile();
    const tclocksource* clocksrc = &systemclocksource();
};

} // namespace yub
