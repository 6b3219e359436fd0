#include "debugger/iomapunits.h"
#include "core/gb.h"
#include <algorithm>

namespace yub {

namespace {

int32_t wrap(int64_t v, int32_t m) { return int32_t(((v % m) + m) % m); }

// Line 0 starts after the short line-153 phase: its mode 2 begins 34888 units into the frame.
constexpr int32_t line0start = 34888;
constexpr int32_t farthest = 2509;

} // namespace

int32_t unitsuntilline(int n, int32_t position) {
    int32_t d = (n == 0 ? line0start : n * unitsperline) - position;
    if (d < 0) d += unitsperframe;
    return d;
}

tinterruptunits interruptunits(const tgb& gb, int32_t usercounterbase) {
    tinterruptunits u;
    const int32_t p = gb.frameposition();
    const bool lcdon = gb.lcd.LCDC & 0x80;
    if (lcdon) {
        u.vblank = unitsuntilline(144, p);
        const uint32_t stat = gb.lcd.STAT;
        auto near = [](int32_t v) { return v >= farthest ? v % unitsperline : v; };
        std::optional<int32_t> best;
        auto take = [&](int32_t v) { best = best ? std::min(*best, v) : v; };
        if (stat & 0x08) take(near(wrap(126 + gb.lcd.spriteduration - p, unitsperframe)));
        if (stat & 0x10) take(unitsuntilline(144, p));
        if (stat & 0x20) take(near(wrap(int64_t(unitsperframe) - p, unitsperframe)));
        if ((stat & 0x40) && gb.lcd.LYC <= 153) take(unitsuntilline(int(gb.lcd.LYC), p));
        u.lcd = best;
    }
    const uint32_t div = gb.divclock();
    if ((gb.timer.TAC & 4) && !gb.timer.timerdirty)
        u.timer = int32_t((gb.timer.timaoverflow - div) & clockmask);
    const uint32_t m = gb.timer.serialmask;
    if (m != 0xFFFFFFFFu) {
        const bool f = gb.model.gbcmode && (gb.serial.SC & 2);
        const int64_t c = gb.serial.serialbits;
        const int64_t t = int64_t((m - div) & m) + int64_t(m + 1) * (7 - c) * (2 - f);
        u.serial = int32_t(f ? t + 1 : t + 1 + (gb.serial.serialhalf == 0 ? int64_t(m) + 1 : 0));
    }
    u.usercounter = wrap(int64_t(p) - usercounterbase + unitsperframe, unitsperframe);
    return u;
}

std::string timerratetext(uint8_t tac, bool doublespeed) {
    static const int exponent[4] = {0, 6, 4, 2};
    const int e = exponent[tac & 3];
    return std::to_string(1 << (e + int(doublespeed) + 2)) + "kiHz " + std::to_string(1 << (8 - e)) + "clks";
}

int32_t usercounterbasefor(int32_t base, int32_t shown, int32_t answer) {
    // A remainder of an integer division, as the counter's own arithmetic: it may be negative.
    return int32_t((int64_t(base) + shown - answer - unitsperframe) % unitsperframe);
}

} // namespace yub
