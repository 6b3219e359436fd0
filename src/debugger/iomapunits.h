// The figures of the I/O map window that are worked out rather than read: the machine time units
// until each interrupt source fires next, and the timer's rate.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace yub {

class tgb;

struct tinterruptunits {
    std::optional<int32_t> vblank, lcd, timer, serial;
    int32_t usercounter = 0; // shown in the joypad row
};

// usercounterbase: the zero point of the user clocks counter.
tinterruptunits interruptunits(const tgb& gb, int32_t usercounterbase);

// Units until the LCD reaches line n (0 to 153) from frame position p.
int32_t unitsuntilline(int n, int32_t position);

// "256kiHz 4clks": the TIMA rate and the M-cycles per TIMA step for TAC's low bits.
std::string timerratetext(uint8_t tac, bool doublespeed);

// The user clocks counter's new zero point so that it shows answer now, where it showed shown.
int32_t usercounterbasefor(int32_t base, int32_t shown, int32_t answer);

} // namespace yub
