// The channels' frequency timers kept cycle by cycle, for the colour console's PCM12 and PCM34
// registers, which show each channel's digital output. The synthesis keeps phases of its own;
// these timers are advanced only when a program reads the registers or before a register change.
#include "sound/gbsound.h"
#include <algorithm>

namespace yub {

namespace {

constexpr uint32_t timemask = 0x7FFFFFFF;

constexpr uint8_t dutybits[4] = {0x80, 0x81, 0xE1, 0x7E}; // bit i: duty step i is high

// Units from a trigger to the first duty step beyond one period, with the channel stopped and
// while it plays (SameSuite channel_2_delay, channel_2_restart), and the same for the noise
// generator's first clock (channel_4_lfsr, channel_4_lfsr_restart).
constexpr int32_t squarestart = 4, squarerestart = 2;
constexpr int32_t noisestart = 2, noiserestart = 4;

} // namespace

int tgbsound::noiseperiod() const {
    static constexpr int divisors[8] = {4, 8, 16, 24, 32, 40, 48, 56};
    return divisors[NR43 & 7] << (NR43 >> 4);
}

void tgbsound::advancesquare(int n, uint32_t d) {
    tchanneltimers& t = timers;
    if (d < uint32_t(t.sqcount[n])) {
        t.sqcount[n] -= int32_t(d);
        return;
    }
    d -= uint32_t(t.sqcount[n]);
    const uint32_t period = 2 * uint32_t(2048 - ch[n].frequency);
    const uint32_t steps = 1 + d / period;
    t.sqcount[n] = int32_t(period - d % period);
    t.dutypos[n] = uint8_t((t.dutypos[n] + steps) & 7);
    t.sqbit[n] = (dutybits[ch[n].nrx1 >> 6] >> t.dutypos[n]) & 1;
}

void tgbsound::advancenoise(uint32_t d) {
    tchanneltimers& t = timers;
    if ((NR43 >> 4) >= 14) return; // the generator is not clocked at all
    if (d < uint32_t(t.noisecount)) {
        t.noisecount -= int32_t(d);
        return;
    }
    d -= uint32_t(t.noisecount);
    const uint32_t period = uint32_t(noiseperiod());
    uint32_t steps = 1 + d / period;
    t.noisecount = int32_t(period - d % period);
    const bool narrow = NR43 & 8;
    // After a few clocks the register runs through one cycle of 127 or 32767 states; a long
    // stretch without reads is reduced to that.
    if (steps > 64) steps = 16 + (steps - 16) % (narrow ? 127 : 32767);
    uint32_t l = t.lfsr;
    for (uint32_t i = 0; i < steps; ++i) {
        const uint32_t b = ~(l ^ (l >> 1)) & 1;
        l = (l >> 1) | (b << 14);
        if (narrow) l = (l & ~0x40u) | (b << 6);
    }
    t.lfsr = uint16_t(l);
}

void tgbsound::advancetimers() {
    const uint32_t now_ = now();
    const uint32_t d = (now_ - timers.last) & timemask;
    timers.last = now_;
    if (d >= 0x40000000 || d == 0) return; // a clock that stepped back leaves the timers alone
    for (int n = 0; n < 2; ++n)
        if (ch[n].enabled) advancesquare(n, d);
    if (ch[3].enabled) advancenoise(d);
}

void tgbsound::triggertimers(int n, bool wasactive) {
    tchanneltimers& t = timers;
    if (n < 2) {
        const int32_t period = 2 * (2048 - ch[n].frequency);
        // The duty step goes on from where it was; its bit is shown again from the first step.
        t.sqcount[n] = period + (wasactive ? squarerestart : squarestart);
    } else if (n == 3) {
        t.lfsr = 0;
        t.noisecount = noiseperiod() + (wasactive ? noiserestart : noisestart);
    }
}

uint8_t tgbsound::readpcm(int reg) {
    advancetimers();
    auto square = [&](int n) { return ch[n].enabled && timers.sqbit[n] ? ch[n].volume & 15 : 0; };
    if (reg == 0x76) return uint8_t(square(0) | square(1) << 4);
    int wave = 0;
    if (ch[2].enabled) {
        updatech3position(0);
        static constexpr int shifts[4] = {4, 0, 1, 2};
        wave = timers.ch3sample >> shifts[(NR32() >> 5) & 3];
    }
    const int noise = ch[3].enabled && (timers.lfsr & 1) ? ch[3].volume & 15 : 0;
    return uint8_t(wave | noise << 4);
}

void tgbsound::savetimers(tsoundstatewriter& w) const {
    const tchanneltimers& t = timers;
    writefields(w, "s_timers", t.last, t.sqcount[0], t.sqcount[1], t.dutypos[0], t.dutypos[1], t.sqbit[0],
                t.sqbit[1], t.ch3sample, t.noisecount, t.lfsr);
}

void tgbsound::loadtimers(const uint8_t* data, size_t size) {
    tchanneltimers t;
    readfields(tloadstate(tchunk{"s_timers", data, size}), t.last, t.sqcount[0], t.sqcount[1], t.dutypos[0],
               t.dutypos[1], t.sqbit[0], t.sqbit[1], t.ch3sample, t.noisecount, t.lfsr);
    // Counts bound the loops that advance the timers; keep them within one period.
    t.last &= timemask;
    for (int n = 0; n < 2; ++n) {
        t.sqcount[n] = std::clamp(t.sqcount[n], 0, 2 * 2048 + 8);
        t.dutypos[n] &= 7;
        t.sqbit[n] &= 1;
    }
    t.ch3sample &= 15;
    t.noisecount = std::clamp(t.noisecount, 0, (56 << 15) + 8);
    t.lfsr &= 0x7FFF;
    timers = t;
}

} // namespace yub
