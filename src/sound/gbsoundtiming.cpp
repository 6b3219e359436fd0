// The channels' frequency timers kept cycle by cycle, for the colour console's PCM12 and PCM34
// registers, which show each channel's digital output. The synthesis keeps phases of its own;
// these timers are advanced only when a program reads the registers or before a register change,
// so a program that never reads them costs a few operations per sound register write.
#include "sound/gbsound.h"
#include <algorithm>
#include <tuple>

namespace yub {

namespace {

constexpr uint32_t timemask = 0x7FFFFFFF;

// Units from a trigger to the first duty step beyond one period, with the channel stopped and
// while it plays (SameSuite channel_2_delay, channel_2_restart), and the same for the noise
// prescaler's first tick (channel_4_delay, channel_4_lfsr_restart). Both then move to the unit's
// 1 MHz clock, whose phase is set when the unit is switched on (channel_2_align,
// channel_2_duty, channel_4_align).
constexpr int32_t squarestart = 4, squarerestart = 2;
constexpr int32_t noisestart = 5, noiserestart = 5;

} // namespace

// Units per prescaler tick; divisor code 0 counts twice as fast as code 1.
int tgbsound::noiseperiod() const {
    static constexpr int divisors[8] = {2, 4, 8, 12, 16, 20, 24, 28};
    return divisors[NR43 & 7];
}

void tgbsound::advancesquare(int n, uint32_t d) {
    tchanneltimers& t = timers;
    if (d < uint32_t(t.sqcount[n])) {
        t.sqcount[n] -= int32_t(d);
        return;
    }
    d -= uint32_t(t.sqcount[n]);
    // A frequency written since the last step applies from the next reload on.
    const uint32_t period = 2 * uint32_t(2048 - ch[n].frequency);
    const uint32_t steps = 1 + d / period;
    t.sqcount[n] = int32_t(period - d % period);
    t.dutypos[n] = uint8_t((t.dutypos[n] + steps) & 7);
    t.sqbit[n] = uint8_t(dutybit(ch[n].nrx1 >> 6, t.dutypos[n]));
}

void tgbsound::clocklfsr(uint32_t steps) {
    tchanneltimers& t = timers;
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

void tgbsound::advancenoise(uint32_t d) {
    tchanneltimers& t = timers;
    if (d < uint32_t(t.noisecount)) {
        t.noisecount -= int32_t(d);
        return;
    }
    d -= uint32_t(t.noisecount);
    const uint32_t period = uint32_t(noiseperiod());
    const uint32_t ticks = 1 + d / period;
    t.noisecount = int32_t(period - d % period);
    // The prescaler's ticks count up a counter that a trigger does not reset; the generator is
    // clocked when the counter bit chosen by the shift rises, so its first clock after a trigger
    // depends on where that counter stands (SameSuite channel_4_frequency_alignment).
    const int shift = NR43 >> 4;
    const uint32_t c = t.noisecounter, c2 = c + ticks;
    t.noisecounter = uint16_t(c2);
    if (shift >= 14) return; // shifts 14 and 15 never clock the generator
    const uint32_t m = 2u << shift, h = 1u << shift;
    clocklfsr((c2 + m - h) / m - (c + m - h) / m);
}

void tgbsound::advancetimers(uint32_t early) {
    const uint32_t t = (now() - early) & timemask;
    const uint32_t d = (t - timers.last) & timemask;
    if (d >= 0x40000000) return; // a time before the last one leaves the timers alone
    timers.last = t;
    if (d == 0) return;
    for (int n = 0; n < 2; ++n)
        if (ch[n].enabled) advancesquare(n, d);
    if (ch[3].enabled) advancenoise(d);
}

// Units from the time the timers have run to until now: a write that brought them only to a
// moment before itself (a frequency write) leaves that much still to run.
int32_t tgbsound::sincelast() const {
    const uint32_t d = (now() - timers.last) & timemask;
    return d < 0x40000000 ? int32_t(d) : 0;
}

// 1 when an event that many units from now falls between two ticks of the 1 MHz clock.
uint32_t tgbsound::offphase(int32_t units) const { return (now() + uint32_t(units) - timers.poweron) & 1; }

void tgbsound::triggertimers(int n, bool wasactive) {
    tchanneltimers& t = timers;
    if (n < 2) {
        // The duty step goes on from where it was; the bit it shows changes at the first step.
        t.sqcount[n] = 2 * (2048 - ch[n].frequency) + (wasactive ? squarerestart : squarestart);
        t.sqcount[n] += sincelast();
        t.sqcount[n] += int32_t(offphase(t.sqcount[n]));
    } else if (n == 3) {
        t.lfsr = 0;
        t.noisecount = noiseperiod() + (wasactive ? noiserestart : noisestart);
        t.noisecount += sincelast();
        t.noisecount -= int32_t(offphase(t.noisecount));
    }
}

uint8_t tgbsound::readpcm(int reg) {
    sweepstopcheck();
    advancetimers();
    auto square = [&](int n) { return ch[n].enabled && timers.sqbit[n] ? ch[n].volume & 15 : 0; };
    if (reg == 0x76) return uint8_t(square(0) | square(1) << 4);
    int wave = 0;
    if (ch[2].enabled) {
        updatech3position(0);
        static constexpr int shifts[4] = {4, 0, 1, 2}; // NR32 level code 0 mutes
        wave = timers.ch3sample >> shifts[(NR32() >> 5) & 3];
    }
    const int noise = ch[3].enabled && (timers.lfsr & 1) ? ch[3].volume & 15 : 0;
    return uint8_t(wave | noise << 4);
}

// The fields of the state chunk, listed once for writing and reading.
template <class T> static auto timerfields(T& t) {
    return std::tie(t.last, t.sqcount[0], t.sqcount[1], t.dutypos[0], t.dutypos[1], t.sqbit[0], t.sqbit[1],
                    t.ch3sample, t.noisecount, t.lfsr, t.noisecounter, t.poweron, t.skipstep, t.sweepstop,
                    t.sweepstopat);
}

void tgbsound::savetimers(tsoundstatewriter& w) const {
    std::apply([&](const auto&... f) { writefields(w, "s_pcmclk", f...); }, timerfields(timers));
}

void tgbsound::loadtimers(const uint8_t* data, size_t size) {
    tchanneltimers t;
    std::apply(
        [&](auto&... f) {
            readfields(tloadstate(tchunk{"s_pcmclk", data, size}), f...);
        },
        timerfields(t));
    // Counts bound the loops that advance the timers; keep them within one period.
    t.last &= timemask;
    t.poweron &= timemask;
    for (int n = 0; n < 2; ++n) {
        t.sqcount[n] = std::clamp(t.sqcount[n], 0, 2 * 2048 + 8);
        t.dutypos[n] &= 7;
        t.sqbit[n] &= 1;
    }
    t.ch3sample &= 15;
    t.noisecount = std::clamp(t.noisecount, 0, 28 + 8);
    t.lfsr &= 0x7FFF;
    t.skipstep = t.skipstep != 0;
    t.sweepstop = t.sweepstop != 0;
    t.sweepstopat &= timemask;
    timers = t;
}

} // namespace yub
