// Register side of the sound unit: register writes and reads, triggers, the frame sequencer and
// wave RAM access while channel 3 plays.
#include "sound/gbsound.h"
#include <algorithm>
#include <cstring>

namespace yub {

namespace {

constexpr uint32_t timemask = 0x7FFFFFFF;

// Channel number of an NRxy register (0x10-0x23), or -1 for NR10 style registers outside.
int channelof(int reg) { return reg < 0x15 ? 0 : reg < 0x1A ? 1 : reg < 0x1F ? 2 : 3; }

void put32(uint8_t*& p, int32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = uint8_t(uint32_t(v) >> (8 * i));
}
int32_t get32(const uint8_t*& p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(*p++) << (8 * i);
    return int32_t(v);
}

} // namespace

int32_t tgbsound::sweepcalc(int32_t f) const {
    const int shift = NR10 & 7;
    return (NR10 & 8) ? f - (f >> shift) : f + (f >> shift);
}

void tgbsound::catchuponce() {
    if (caughtup) return;
    catchup(true);
    caughtup = 1;
}

void tgbsound::enablechannel(int n, bool on) {
    if (n == 0 && !on) sweepenabled = 0;
    if (bool(ch[n].enabled) == on) return;
    if (n == 2) ch3levelchanged = 1;
    ch[n].enabled = on;
    NR52 = uint8_t(on ? NR52 | (1 << n) : NR52 & ~(1 << n));
}

void tgbsound::enablechannelwithdac(int n, bool on) {
    dacactive = uint8_t(on ? dacactive | (1 << n) : dacactive & ~(1 << n));
    enablechannel(n, on);
}

void tgbsound::setpower(bool on) {
    if (bool(power) == on) return;
    step = -1;
    power = on;
    if (!on) {
        for (auto& c : ch) c = tsoundchannel{};
        NR10 = 0x80;
        NR43 = NR50 = NR51 = 0;
        ch3dac = 0;
        dacactive = 0;
        sweepenabled = 0;
        ch3laststep = 0;
        timers = tchanneltimers{};
        timers.last = now();
    }
    NR52 = uint8_t(on ? 0x80 : 0);
    if (on) timers.poweron = now();
    // Switched on while the sequencer's divider bit is high, the unit lets the coming falling edge
    // pass (SameSuite div_write_trigger_10).
    timers.skipstep = on && (divider() & 0x800);
    sweeptimer = sweepshadow = 0;
    paramschanged = 1;
}

void tgbsound::clocklength(int n) {
    tsoundchannel& c = ch[n];
    if (!c.lengthenable || c.length <= 0) return;
    --c.length;
    c.nrx1 = n == 2 ? 0 : c.nrx1 & 0xC0;
    if (c.length == 0) {
        catchuponce();
        enablechannel(n, false);
    }
}

// The colour console's volume counter, written while the channel plays: the direction and period
// inputs of the counter change under it, which can clock or invert it (measured by SameSuite
// channel_1_volume on CPU CGB E: volume v after a trigger, then each old and new NRx2).
int32_t tgbsound::nrx2glitch(uint8_t old, uint8_t v, int32_t volume) const {
    const bool oldup = old & 8, up = v & 8;
    const bool oldzero = (old & 7) == 0, zero = (v & 7) == 0;
    // Clocked when a period appears where there was none, and (a quirk) when an increasing
    // envelope of period 0 is written again as one.
    const bool tick = (!zero && oldzero) || ((old & 15) == 8 && (v & 15) == 8);
    if (up != oldup) {
        // Turning to increase inverts the counter and takes no clock; turning to decrease
        // negates it.
        if (up) return (oldzero ? volume ^ 15 : 14 - volume) & 15;
        volume = 16 - volume;
    }
    if (tick) volume += up ? 1 : -1;
    return volume & 15;
}

void tgbsound::envelopewrite(int n, uint8_t v) {
    if (!power) return;
    tsoundchannel& c = ch[n];
    const uint8_t old = c.nrx2;
    c.nrx2 = v;
    if ((v & 0xF8) == 0) {
        // The DAC is off: the channel stops at once and its output drops.
        c.volume = 0;
        enablechannelwithdac(n, false);
        return;
    }
    if (model->gbchw) {
        if (c.enabled) c.volume = nrx2glitch(old, v, c.volume);
        if (v & 7) c.periodzero = 0;
        return;
    }
    // A write while the channel plays nudges the volume the way the envelope circuit does.
    const bool dirchanged = ((v ^ old) & 8) != 0;
    if (dirchanged) c.volume = (16 - (v >> 4)) & 15;
    if (v & 7) c.periodzero = 0;
    if (c.enabled) c.volume = (c.volume + (c.periodzero ? 1 : dirchanged ? 4 : 2)) & 15;
}

void tgbsound::nrx4write(int n, uint8_t v) {
    if (!power) return;
    tsoundchannel& c = ch[n];
    const bool oldenable = c.lengthenable;
    c.lengthenable = (v >> 6) & 1;
    if (n < 3) c.frequency = (c.frequency & 0xFF) | ((v << 8) & 0x700);
    // When the next sequencer step does not clock the lengths, enabling the length counter
    // clocks it right away.
    if ((step & 1) == 0) {
        if (!oldenable && c.lengthenable) clocklength(n);
        if (oldenable && c.length == lengthmax[n] && (v & 0x80)) --c.length;
    }
    if (v & 0x80) trigger(n);
}

void tgbsound::writereg(int reg, uint8_t v) {
    sweepstopcheck();
    // A new frequency already reaches a period reload that falls in the last two units before the
    // write (SameSuite channel_1_freq_change_timing-cgbDE).
    const bool freqreg = reg == 0x13 || reg == 0x18 || ((reg == 0x14 || reg == 0x19) && !(v & 0x80));
    advancetimers(freqreg ? 2 : 0);
    catchup(true);
    caughtup = 1;
    switch (reg) {
        case 0x10:
            if (!power) break;
            // Leaving subtract mode after a subtracting calculation disables channel 1.
            if (!(v & 8) && (NR10 & 8) && sweepnegateused) enablechannel(0, false);
            NR10 = v;
            break;
        case 0x11:
        case 0x16:
        case 0x1B:
        case 0x20: {
            const int n = channelof(reg);
            if (power) ch[n].nrx1 = v;
            // The DMG keeps its length counters powered, so they take writes while the unit is off.
            if (power || !model->gbchw) ch[n].length = lengthmax[n] - (v & (lengthmax[n] - 1));
            break;
        }
        case 0x12:
        case 0x17:
        case 0x21: envelopewrite(channelof(reg), v); break;
        case 0x13:
        case 0x18:
        case 0x1D: {
            if (!power) break;
            const int n = channelof(reg);
            if (n == 2 && ch[2].enabled) updatech3position(0);
            ch[n].frequency = (ch[n].frequency & 0x700) | v;
            break;
        }
        case 0x14:
        case 0x19:
        case 0x1E:
        case 0x23: nrx4write(channelof(reg), v); break;
        case 0x1A:
            if (!power) break;
            if (!(v & 0x80)) enablechannelwithdac(2, false);
            ch3dac = v >> 7;
            if (v & 0x80) dacactive |= 4;
            break;
        case 0x1C:
            if (!power) break;
            if ((v ^ ch[2].nrx2) & 0x60) ch3levelchanged = 1;
            ch[2].nrx2 = v;
            break;
        case 0x22:
            if (!power) break;
            if (ch[3].enabled && ((v ^ NR43) & 8)) ch4widthchanged = 1;
            NR43 = v;
            break;
        case 0x24:
            if (power) NR50 = v;
            break;
        case 0x25:
            if (power) NR51 = v;
            break;
        case 0x26: setpower(v & 0x80); break;
        default: break;
    }
}

// Applies a channel 1 stop that the sweep unit has decided and that is due by now.
void tgbsound::sweepstopcheck() {
    if (!timers.sweepstop || ((now() - timers.sweepstopat) & 0x7FFFFFFF) >= 0x40000000) return;
    timers.sweepstop = 0;
    catchup(true);
    enablechannel(0, false);
}

uint8_t tgbsound::readreg(int reg) {
    if (reg == 0x26) sweepstopcheck();
    switch (reg) {
        case 0x10: return NR10 | 0x80;
        case 0x11:
        case 0x16: return ch[channelof(reg)].nrx1 | 0x3F;
        case 0x12:
        case 0x17:
        case 0x21: return ch[channelof(reg)].nrx2;
        case 0x22: return NR43;
        case 0x24: return NR50;
        case 0x25: return NR51;
        case 0x14:
        case 0x19:
        case 0x1E:
        case 0x23: return uint8_t((ch[channelof(reg)].lengthenable << 6) | 0xBF);
        case 0x1A: return uint8_t((ch3dac << 7) | 0x7F);
        case 0x1C: return ch[2].nrx2 | 0x9F;
        case 0x26: {
            uint8_t v = uint8_t(0x70 | (power << 7));
            for (int n = 0; n < 4; ++n)
                if (ch[n].enabled) v |= uint8_t(1 << n);
            return v;
        }
        default: return 0xFF;
    }
}

void tgbsound::trigger(int n) {
    tsoundchannel& c = ch[n];
    const bool wasactive = c.enabled;
    c.envfinished = 0;
    if (c.length == 0) c.length = lengthmax[n];
    if (n == 2) {
        if (!ch3dac) return;
        const uint32_t t = now();
        // The sample the channel outputs is kept across the restart (SameSuite
        // channel_3_restart_delay): bring it up to the moment of the trigger.
        if (model->gbchw && c.enabled) updatech3position(0);
        if (!model->gbchw && c.enabled) {
            // Retriggering the DMG's wave channel while it reads wave RAM corrupts the first bytes.
            updatech3position(1);
            if (ch3accessible) {
                const int b = int(ch3position >> 1);
                uint8_t old[4];
                std::memcpy(old, wave, 4);
                if (b < 4)
                    wave[0] = wave[b];
                else
                    std::memcpy(wave, wave + (b & 0xFC), 4);
                if (std::memcmp(old, wave, 4) != 0) wavechangedflag = 1;
            }
        }
        ch3laststep = t;
        ch3position = 0;
        ch3firstsample = 1;
        ch3nextstep = (t + uint32_t(ch3period()) + 3) & timemask;
    } else {
        if ((c.nrx2 & 0xF8) == 0) return;
        c.volume = c.nrx2 >> 4;
        c.envtimer = c.nrx2 & 7;
        c.periodzero = (c.nrx2 & 7) == 0;
    }
    enablechannelwithdac(n, true);
    triggertimers(n, wasactive);
    if (n == 0) {
        timers.sweepstop = 0;
        sweepshadow = c.frequency;
        sweepenabled = (NR10 & 0x77) != 0;
        sweeptimer = (NR10 >> 4) & 7;
        if (sweeptimer == 0 && sweepenabled) sweeptimer = 8;
        sweepnegateused = 0;
        if (NR10 & 7) {
            if (sweepcalc(sweepshadow) >= 2048) enablechannel(0, false);
            if (NR10 & 8) sweepnegateused = 1;
        }
    }
}

void tgbsound::sequencerstep(uint32_t) {
    sweepstopcheck();
    advancetimers();
    if (timers.skipstep) {
        timers.skipstep = 0;
        return;
    }
    caughtup = 0;
    ++step;
    if ((step & 1) == 0)
        for (int n = 0; n < 4; ++n) clocklength(n);
    if ((step & 7) == 7) {
        for (int n : {0, 1, 3}) {
            tsoundchannel& c = ch[n];
            if (c.envfinished) continue;
            const int period = c.nrx2 & 7;
            bool due;
            if (model->gbchw) {
                // The colour console's countdown runs below zero when the period was 0 at the
                // trigger; the period written since counts from there, and nothing steps while the
                // period is 0 (SameSuite channel_1_nrx2_glitch).
                due = --c.envtimer <= 0 && period != 0;
                if (c.envtimer <= 0) c.envtimer = period ? c.envtimer + period : 0;
            } else {
                due = --c.envtimer == 0 && (!model->gbchw || period != 0);
                if (c.envtimer <= 0) c.envtimer = period;
            }
            if (due) {
                if (c.nrx2 & 8) {
                    if (c.volume < 15) {
                        catchuponce();
                        ++c.volume;
                    }
                    if (c.volume == 15) c.envfinished = 1;
                } else {
                    if (c.volume > 0) {
                        catchuponce();
                        --c.volume;
                    }
                    if (c.volume == 0) c.envfinished = 1;
                }
            }
        }
    }
    if ((step & 3) == 2 && sweepenabled) {
        if (--sweeptimer <= 0) {
            const int period = (NR10 >> 4) & 7;
            if (period != 0) {
                catchuponce();
                const int32_t n = sweepcalc(sweepshadow);
                if (NR10 & 8) sweepnegateused = 1;
                if (n >= 2048)
                    enablechannel(0, false);
                else if (NR10 & 7) {
                    if (n >= 0) {
                        sweepshadow = n;
                        ch[0].frequency = n;
                    }
                    // The colour console's sweep unit takes a few microseconds for the second
                    // calculation; an overflow it finds stops the channel only then (SameSuite
                    // channel_1_sweep). Nothing shows that delay on the monochrome console.
                    if (sweepcalc(n) >= 2048) {
                        if (model->gbchw) {
                            timers.sweepstop = 1;
                            timers.sweepstopat = (now() + 16) & 0x7FFFFFFF;
                        } else {
                            enablechannel(0, false);
                        }
                    }
                }
            }
            sweeptimer = period ? period : 8;
        }
    }
    // Render at least every second step, so that samples never lag far behind.
    if (!caughtup && (step & 1) == 0) catchup(false);
}

void tgbsound::updatech3position(uint32_t delta) {
    ch3accessible = model->gbchw;
    if (ch3laststep == 0) {
        ch3position = 0;
        return;
    }
    const uint32_t t = (now() + delta) & timemask;
    const uint32_t period = uint32_t(ch3period());
    const uint32_t e = (t - ch3nextstep) & timemask;
    if (e < 0x3FFFFFFF) {
        ch3firstsample = 0;
        const uint32_t s = e / period;
        ch3laststep = (ch3nextstep + s * period) & timemask;
        ch3nextstep = (ch3laststep + period) & timemask;
        ch3position = (ch3position + s + 1) & 31;
        const uint8_t b = wave[ch3position >> 1];
        timers.ch3sample = (ch3position & 1) ? b & 15 : b >> 4;
    }
    // The DMG lets the CPU at wave RAM only in the moment the channel itself reads it.
    ch3accessible = model->gbchw || (t == ch3laststep && !ch3firstsample);
}

uint8_t tgbsound::readwave(int offset) {
    if (!ch[2].enabled) return wave[offset & 15];
    updatech3position(0);
    return ch3accessible ? wave[ch3position >> 1] : 0xFF;
}

void tgbsound::writewave(int offset, uint8_t value) {
    int i = offset & 15;
    if (ch[2].enabled) {
        updatech3position(0);
        if (!ch3accessible) return;
        i = int(ch3position >> 1);
    }
    if (wave[i] == value) return;
    catchup(false);
    wave[i] = value;
    wavechangedflag = 1;
    if (ch[2].enabled) paramschanged = 1;
}

void tgbsound::reset() {
    power = 1;
    setpower(false);
    setpower(true);
    for (auto& c : ch) c = tsoundchannel{};
    NR10 = NR43 = 0;
    sweepenabled = sweepnegateused = 0;
    if (model->gbchw || model->sgbhw) {
        for (int i = 0; i < 16; ++i) wave[i] = (i & 1) ? 0xFF : 0x00;
    } else {
        // The DMG's wave RAM powers up close to alternating 00/FF with about a third of the bits
        // flipped.
        for (int i = 0; i < 16; ++i) {
            uint8_t b = (i & 1) ? 0xFF : 0x00;
            for (int bit = 0; bit < 8; ++bit)
                if (random(64) < 21) b ^= uint8_t(1 << bit);
            wave[i] = b;
        }
    }
    // The SGB's boot program plays no chime: channel 1 is off (mooneye boot_hwio-S).
    if (!model->sgbhw) {
        ch[0].enabled = 1;
        ch[0].envfinished = 1;
    }
    NR50 = 0x77;
    NR51 = 0xF3;
    NR52 = 0xF1;
    ch3dac = 0;
    ch[0].nrx1 = 0xBF;
    ch[0].nrx2 = 0xF3;
    ch[0].frequency = 0x7C1;
    ch[1].frequency = ch[2].frequency = 0;
    dacactive = 1;
    ch3laststep = ch3nextstep = ch3position = 0;
    ch3firstsample = 0;
    wavechangedflag = ch3levelchanged = 1;
    paramschanged = 1;
}

void tgbsound::setup() {
    if (pendingcycles > 0x40000 || pendingcycles < 0) {
        pendingcycles = 0;
        fraccycles = 0;
    }
}

void tgbsound::enumstate(tsoundstatewriter& w) {
    uint8_t st1[29], *p = st1;
    put32(p, step);
    for (uint8_t b : reserved) *p++ = b;
    put32(p, pendingcycles);
    put32(p, sweeptimer);
    put32(p, sweepshadow);
    for (uint8_t b : {NR10, NR43, NR50, NR51, NR52, ch3dac, power, model->gbchw, model->sgbmode}) *p++ = b;
    w.writechunk("s_st1", st1, sizeof st1);
    const uint8_t st2[3] = {sweepnegateused, sweepenabled, dacactive};
    w.writechunk("s_st2", st2, sizeof st2);
    uint8_t blocks[4 * channelblocksize];
    p = blocks;
    for (const auto& c : ch) {
        put32(p, c.length);
        put32(p, c.envtimer);
        put32(p, c.volume);
        put32(p, c.frequency);
        for (uint8_t b : {c.enabled, c.lengthenable, c.nrx1, c.nrx2, c.envfinished, c.periodzero}) *p++ = b;
    }
    w.writechunk("s_ch1", blocks, sizeof blocks);
    // Wave RAM as the CPU could read it: garbage while the channel owns it. The garbage comes from a
    // source of its own: saving must not move the machine's random source, which input movies replay.
    uint8_t regs[16];
    uint32_t x = now() | 1;
    for (int i = 0; i < 16; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        regs[i] = ch[2].enabled ? uint8_t(x >> 24) : wave[i];
    }
    w.writechunk("ch3regs", regs, 16);
    w.writechunk("ch3wave", wave, 16);
    w.writeint("ch3startts", ch3laststep, 4);
    w.writeint("ch3startsample", ch3position, 4);
    w.writeint("ch3firstsample", ch3firstsample, 1);
    uint64_t frac;
    std::memcpy(&frac, &fraccycles, 8);
    writefields(w, "s_st3", silence, wavechangedflag, ch3levelchanged, caughtup, paramschanged, frac,
                ch4widthchanged, ch3nextstep, ch3accessible);
    savetimers(w);
}

bool tgbsound::loadchunk(const std::string& name, const uint8_t* data, size_t size) {
    auto intvalue = [&] {
        uint32_t v = 0;
        for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) v |= uint32_t(data[i]) << (8 * i);
        return v;
    };
    if (name == "s_st0") {
        reset();
    } else if (name == "s_st1") {
        if (size < 29) return true;
        const uint8_t* p = data;
        step = get32(p);
        std::memcpy(reserved, p, 4);
        p += 4;
        pendingcycles = std::clamp(get32(p), 0, 0x40000);
        sweeptimer = get32(p);
        sweepshadow = get32(p) & 0x7FF;
        for (uint8_t* b : {&NR10, &NR43, &NR50, &NR51, &NR52, &ch3dac, &power}) *b = *p++;
        // The two model bytes that follow belong to the machine, which takes them from its own
        // chunks.
    } else if (name == "s_st3") {
        // The timing between register events, so that a loaded state sounds as it would have.
        uint64_t frac = 0;
        readfields(tloadstate(tchunk{name, data, size}), silence, wavechangedflag, ch3levelchanged, caughtup,
                   paramschanged, frac, ch4widthchanged, ch3nextstep, ch3accessible);
        std::memcpy(&fraccycles, &frac, 8);
        if (!(fraccycles >= 0 && fraccycles < 0x40000)) fraccycles = 0;
        ch3nextstep &= timemask;
        st3seen = 1;
    } else if (name == "s_pcmclk") {
        loadtimers(data, size);
    } else if (name == "_BEGIN") {
        timers = tchanneltimers{};
        timers.last = now();
        sweepnegateused = sweepenabled = dacactive = 0;
        st2seen = 0;
        st3seen = 0;
        ch3laststep = ch3nextstep = ch3position = 0;
        ch3firstsample = 0;
    } else if (name == "s_st2") {
        if (size < 1 || size > 999999) return true;
        uint8_t* dst[3] = {&sweepnegateused, &sweepenabled, &dacactive};
        for (size_t i = 0; i < std::min<size_t>(size, 3); ++i) *dst[i] = data[i];
        st2seen = 1;
    } else if (name == "s_ch1") {
        if (size < 4 * channelblocksize) return true;
        const uint8_t* p = data;
        for (int n = 0; n < 4; ++n) {
            tsoundchannel& c = ch[n];
            // Counters that index tables or bound loops are kept inside their ranges.
            c.length = std::clamp(get32(p), 0, lengthmax[n]);
            c.envtimer = std::clamp(get32(p), 0, 7);
            c.volume = get32(p) & 15;
            c.frequency = get32(p) & 0x7FF;
            for (uint8_t* b : {&c.enabled, &c.lengthenable, &c.nrx1, &c.nrx2, &c.envfinished, &c.periodzero})
                *b = *p++;
        }
    } else if (name == "ch3wave") {
        if (size >= 16) std::memcpy(wave, data, 16);
    } else if (name == "ch3startts") {
        ch3laststep = intvalue() & timemask;
    } else if (name == "ch3startsample") {
        ch3position = intvalue() & 31;
    } else if (name == "ch3firstsample") {
        ch3firstsample = size > 0 && data[0] != 0;
    } else if (name == "_END") {
        if (!st2seen) {
            sweepenabled = ch[0].enabled && (NR10 & 0x77) != 0;
            sweepnegateused = 0;
            dacactive = 0;
            for (int n = 0; n < 4; ++n)
                if (ch[n].enabled) dacactive |= uint8_t(1 << n);
        }
        st2seen = 0;
        if (!st3seen) {
            paramschanged = 1;
            ch3nextstep = (ch3laststep + uint32_t(ch3period()) + (ch3firstsample ? 3 : 0)) & timemask;
        }
    } else {
        return name == "ch3regs";
    }
    return true;
}

} // namespace yub
