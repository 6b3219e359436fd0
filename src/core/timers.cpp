// Divider, timer, serial clock and interrupt lines. DIV and TIMA are computed from the clock when read;
// the divider ticks only as often as the serial clock or the sound frame sequencer needs.
#include "cart/cart.h"
#include "core/gb.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"

namespace yub {

uint32_t tgb::divclock() const {
    if (inticks) return divbase & clockmask;
    return (divbase + (divsteplen - uint32_t(divcountdown)) + uint32_t(steptime)) & clockmask;
}

uint32_t tgb::accessclock() const {
    uint32_t c = clock();
    // Stepping runs one instruction per call, so the position counts the same way there.
    if (!cpurunning) return c;
    int32_t charged = budgetgiven - cpu.budget;
    int32_t pos;
    if (cpu.resumecycle)
        pos = charged - 1;
    else {
        int32_t off =
            cpu.lastopc == 0xCB ? cbaccessoffset[cpu.cbop & 0xFF] : accessoffset[cpu.lastopc & 0xFF];
        pos = charged + off + cpu.accessextra;
    }
    return (c + uint32_t(pos * unitspercycle)) & clockmask;
}

void tgb::stall(int32_t units) {
    vidtime -= units;
    timercountdown -= units;
    divcountdown -= units;
    stalledunits += uint32_t(units);
}

// ---------------------------------------------------------------------------------------------
// Interrupt lines: an IF bit is set only on a rising edge of its line.

void tgb::changeirqlines(uint32_t lines, uint32_t mask) {
    uint32_t c = lines & mask & 0x1F;
    // With no guard armed (mask 0) only c = 0 could match it, and lowering a line then ends the same
    // way as below.
    if (statholdmask && c == statholdmask) {
        // A STAT source that becomes active during the dispatch of a STAT interrupt does not request it
        // again.
        statholdmask = 0;
        uint32_t dc = (divbase + (divsteplen - uint32_t(divcountdown))) & clockmask;
        int32_t since = clockdiff(dc, statholdtime);
        if (since >= 0 && since <= (8 >> doublespeed)) {
            if (c) return;
            ilines &= uint8_t(~mask);
            return;
        }
    }
    uint32_t rising = c & (c ^ ilines);
    uint8_t before = IF;
    IF |= uint8_t(rising);
    if ((IF & ~before) & IE) {
        // Woken from HALT by the timer, the dispatch starts one M-cycle later (gbmicrotest
        // int_timer_halt); the LCD sources have that delay in their own timing already.
        if (cpu.HALT && (rising & 4)) haltwake = 1;
        cpu.HALT = 0;
    }
    ilines = uint8_t((ilines & ~mask) | c);
}

void tgb::irqextracheck(uint32_t mask) {
    if (gbchw && cpu.HALT && cpu.IME && (IE & mask)) irqextra = 1;
}

// ---------------------------------------------------------------------------------------------
// Divider schedule and serial clock

void tgb::serialschedule() {
    if ((SC & 0x81) == 0x81) {
        serialmask = uint32_t(((gbcmode && (SC & 2)) ? 8 : 128) >> doublespeed) - 1;
    } else {
        serialmask = uint32_t(link->pollinterval()) - 1; // 0 gives all ones
    }
    divinterval = (serialmask & 0xFFF) + 1;
    if (STOP) {
        divinterval = 0x7FFFFFFF;
        divcountdown = 0x7FFFFFFF;
    }
}

void tgb::invalidateschedule() {
    if (!divvalid) return; // already invalid: keep the first saved values
    savedinterval = divinterval;
    savedcountdown = divcountdown;
    divinterval = 0;
    divcountdown = 0;
    divvalid = 0;
}

void tgb::divtickloop() {
    while (divcountdown < 1 || !divvalid) {
        if (!divvalid && divresetpending) {
            divcountdown += saveddivcountdown;
            // The full divider value at the reset, for the TIMA edge a DIV reset can cause.
            const uint32_t k = (divbase + (divsteplen - uint32_t(divcountdown))) & clockmask;
            if (TAC & 4) {
                // The reset takes the counted divider bit to 0: when it was 1 at the write (two units
                // before the end of the writing instruction), TIMA counts once (mooneye
                // tim*_div_trigger).
                if (timerinput(TAC, k - 2)) incrementtima();
                eventpending = 1;
                timerdirty = 1;
            }
            divoffset += k - 2;
            divresetpending = 0;
            divbase = 0;
            prevdivider = 0;
            serialschedule();
            divcountdown = int32_t(divinterval) - 2;
        } else if (!divvalid) {
            serialschedule();
            uint32_t v = divbase + savedinterval - uint32_t(savedcountdown) - uint32_t(divcountdown);
            divbase = v - v % divinterval;
            divcountdown = int32_t(divinterval - (v - divbase));
        } else {
            divbase += divsteplen;
            divcountdown += int32_t(divinterval);
        }
        divvalid = 1;
        divsteplen = divinterval;
        if (clockdiff(divbase, prevdivider) > 0) {
            prevdivider = divbase;
            inticks = true;
            if ((divbase & 0xFFF) == 0) {
                sound->sequencerstep((divbase & clockmask) >> 12);
                if ((divbase & 0x1FFFFF) == 0) cart_->tick();
            }
            if ((divbase & serialmask) == 0) serialedge();
            inticks = false;
        }
    }
}

void tgb::serialedge() {
    bool internal = (SC & 0x81) == 0x81;
    bool fast = (gbcmode && (SC & 2)) || !internal;
    if (!fast) {
        if (++serialhalf < 2) return;
    }
    serialhalf = 0;
    if (!internal) link->poll();
    bool moves = internal || ((SC & 0x80) && link->externalclocktick());
    if (!moves || serialbits >= 8) return;
    serialout = uint8_t(serialout << 1 | SB >> 7);
    SB = uint8_t(SB << 1 | (link->shiftbit() & 1));
    if (++serialbits == 8) {
        if (debugger) debugger->serialbyte(serialout, SB, internal);
        serialsent.push_back(serialout);
        SC &= 0x7F;
        invalidateschedule();
        setirqlines(8, 8);
        setirqlines(0, 8);
    }
}

void tgb::writesc(uint8_t v) {
    invalidateschedule();
    if ((v & 0x81) == 0x81) {
        serialbits = serialhalf = 0;
        SC |= 0x81;
        link->serialstart(SB, true, gbcmode && (v & 2));
    } else if ((v & 0x81) == 0x80) {
        serialbits = serialhalf = 0;
        SC = uint8_t((SC & ~1) | 0x80);
        link->serialstart(SB, false, false);
    } else if (!(v & 0x80)) {
        serialbits = serialhalf = 0;
        SC = uint8_t((SC & ~0x81) | v);
        link->serialstop();
    }
    SC &= 0x83;
    cpu.stopcpu = 1;
    if (gbcmode) SC = uint8_t((SC & ~2) | (v & 2));
}

void tgb::writediv() {
    latchtima();
    timerdirty = 1;
    eventpending = 1;
    DIV = 0;
    // The reset itself happens in the tick loop after this instruction, from the saved countdown.
    divresetpending = 1;
    saveddivcountdown = divcountdown;
    invalidateschedule();
    cpu.stopcpu = 1;
}

// ---------------------------------------------------------------------------------------------
// Timer

void tgb::timerschedule(int64_t base) {
    timerdirty = 0;
    if (!(TAC & 4) || STOP) {
        timaoverflow = (divclock() + 0x1000000) & clockmask;
        timercountdown = 0x1000000;
        timawritetime = 0;
        return;
    }
    static constexpr int k[4] = {0, 6, 4, 2};
    timashift = uint32_t(9 - doublespeed - k[TAC & 3]);
    uint32_t span = uint32_t(256 - TIMA) << timashift;
    uint32_t ref;
    if (timawritetime & 0x80000000u)
        ref = timawritetime & clockmask;
    else if (base >= 0)
        ref = uint32_t(base);
    else
        ref = divclock();
    timawritetime = 0;
    timaoverflow = ((ref + span) & ~((1u << timashift) - 1)) & clockmask;
    // An overflow that already lies at or before now is not skipped: a countdown of 0 or less lets
    // the timer step handle it (a TIMA write of 0xFF can overflow at the end of its own instruction).
    timercountdown = clockdiff(timaoverflow, divclock());
}

bool tgb::timerinput(uint8_t tac, uint32_t divider) const {
    static constexpr int k[4] = {0, 6, 4, 2};
    const int shift = 9 - doublespeed - k[tac & 3];
    return (tac & 4) && ((divider >> (shift - 1)) & 1);
}

void tgb::incrementtima() {
    if (++TIMA == 0) {
        TIMA = TMA;
        setirqlines(4, 4);
        setirqlines(0, 4);
    }
}

uint8_t tgb::readtima() {
    if (timerdirty || !(TAC & 4) || STOP) return TIMA;
    const uint32_t a = divideraccess();
    // For one M-cycle after an overflow TIMA reads 0; TMA is loaded at the end of that cycle
    // (gbmicrotest timer_tima_reload_256k).
    const int32_t since = clockdiff(a, lastoverflow);
    if (since >= 0 && since < unitspercycle) return 0;
    const int32_t d = clockdiff(timaoverflow, a);
    if (d <= 0) return -d < unitspercycle ? 0 : TMA;
    return uint8_t(255 - ((d - 1) >> timashift));
}

void tgb::latchtima() { TIMA = readtima(); }

// After an overflow TIMA reads 0 for one M-cycle, then TMA is loaded and the interrupt requested.
// A TIMA write in the first cycle cancels the reload and the interrupt, one in the second is lost
// to the reload, and a TMA write in either reaches TIMA too (gbmicrotest timer_tima_write,
// timer_tma_write; mooneye tima_write_reloading, tma_write_reloading).
void tgb::writetima(uint8_t value) {
    const uint32_t a = divideraccess();
    const int32_t since = clockdiff(a, lastoverflow);
    cpu.stopcpu = 1;
    if (!timerdirty && (TAC & 4) && since >= unitspercycle && since < 2 * unitspercycle) return;
    if (since >= 0 && since < unitspercycle) {
        reloadstate = 0;
        lastoverflow = (a - 0x40000000u) & clockmask;
    }
    timawritetime = a | 0x80000000u;
    TIMA = value;
    timerdirty = 1;
    eventpending = 1;
}

void tgb::writetma(uint8_t value) {
    TMA = value;
    const int32_t since = clockdiff(divideraccess(), lastoverflow);
    if (!timerdirty && (TAC & 4) && since >= 0 && since < 2 * unitspercycle) {
        TIMA = value;
        timawritetime = lastoverflow | 0x80000000u;
        timerdirty = 1;
        eventpending = 1;
        cpu.stopcpu = 1;
    }
}

void tgb::timerstep() {
    if (timerdirty || !(TAC & 4) || STOP) {
        timercountdown = 0x30000000;
        return;
    }
    int32_t d = clockdiff(timaoverflow, divclock());
    if (d > 0) {
        timercountdown = d;
        return;
    }
    TIMA = TMA;
    lastoverflow = timaoverflow;
    if (timercountdown < 0) {
        setirqlines(4, 4);
        setirqlines(0, 4);
    } else {
        reloadstate = 1;
        eventpending = 1;
    }
    timerschedule(timaoverflow);
}

// ---------------------------------------------------------------------------------------------
// Speed switch and STOP

void tgb::cpustop(void* obj) {
    tgb* gb = static_cast<tgb*>(obj);
    if (gb->gbcmode && gb->key1prepare) {
        gb->key1prepare = 0;
        gb->speedpending = 1;
        gb->eventpending = 1;
        return;
    }
    if ((gb->P1 & 0x0F) != 0x0F) return;
    gb->latchtima();
    gb->timercountdown = 0x20000000;
    gb->timerdirty = 0;
    gb->STOP = 1;
    gb->draw->stop = 1;
    gb->sound->stopped = 1;
    gb->sound->stopchanged();
    gb->serialschedule();
    gb->cpu.HALT = 1;
    gb->IE = 0;
}

void tgb::setspeed(bool on) {
    latchtima();
    timerdirty = 1;
    markspritecachedirty();
    doublespeed = on;
    draw->doublespeed = on;
    unitspercycle = 2 >> int(on);
    if (vidtime & 1) vidtime -= 1;
    if (divcountdown & 1) divcountdown -= 1;
    if (timercountdown & 1) timercountdown -= 1;
    link->setdoublespeed(on);
    if (!on) spriteduration &= ~1;
    invalidateschedule();
}

} // namespace yub
