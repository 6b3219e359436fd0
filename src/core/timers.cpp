// Divider, timer, serial clock and interrupt lines. DIV and TIMA are computed from the clock when read;
// the divider ticks only as often as the serial clock or the sound frame sequencer needs.
#include "cart/cart.h"
#include "core/gb.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"

namespace yub {

uint32_t tgb::divclock() const {
    if (timer.inticks) return timer.divbase & clockmask;
    // While the schedule is invalid (a DIV or timer write until the tick loop runs) the countdown
    // restarted from 0 and the step's remainder is in the saved countdown.
    const uint32_t left =
        uint32_t(timer.divcountdown) + (timer.divvalid ? 0 : uint32_t(timer.savedcountdown));
    return (timer.divbase + (timer.divsteplen - left) + uint32_t(sched.steptime)) & clockmask;
}

uint32_t tgb::accessclock() const {
    uint32_t c = clock();
    // Stepping runs one instruction per call, so the position counts the same way there.
    if (!sched.cpurunning) return c;
    int32_t charged = sched.budgetgiven - cpu.budget;
    int32_t pos;
    if (cpu.resumecycle)
        pos = charged - 1;
    else {
        int32_t off =
            cpu.lastopc == 0xCB ? cbaccessoffset[cpu.cbop & 0xFF] : accessoffset[cpu.lastopc & 0xFF];
        pos = charged + off + cpu.accessextra;
    }
    return (c + uint32_t(pos * speed.unitspercycle)) & clockmask;
}

void tgb::stall(int32_t units) {
    lcd.vidtime -= units;
    timer.timercountdown -= units;
    timer.divcountdown -= units;
    sched.stalledunits += uint32_t(units);
}

// ---------------------------------------------------------------------------------------------
// Interrupt lines: an IF bit is set only on a rising edge of its line.

void tgb::changeirqlines(uint32_t lines, uint32_t mask) {
    uint32_t c = lines & mask & int_all;
    // With no guard armed (mask 0) only c = 0 could match it, and lowering a line then ends the same
    // way as below.
    if (irq.statholdmask && c == irq.statholdmask) {
        // A STAT source that becomes active during the dispatch of a STAT interrupt does not request it
        // again.
        irq.statholdmask = 0;
        uint32_t dc = (timer.divbase + (timer.divsteplen - uint32_t(timer.divcountdown))) & clockmask;
        int32_t since = clockdiff(dc, irq.statholdtime);
        if (since >= 0 && since <= (8 >> speed.doublespeed)) {
            if (c) return;
            irq.ilines &= uint8_t(~mask);
            return;
        }
    }
    uint32_t rising = c & (c ^ irq.ilines);
    uint8_t before = irq.IF;
    irq.IF |= uint8_t(rising);
    if ((irq.IF & ~before) & irq.IE) {
        // Woken from HALT by the timer or the serial port, the dispatch starts one M-cycle later
        // (gbmicrotest int_timer_halt; gbc-hw-tests serial_int_handle_timing_*); the LCD sources
        // have that delay in their own timing already.
        if (cpu.HALT && (rising & (int_timer | int_serial))) {
            irq.haltwake = 1;
            // Without a dispatch the CPU still takes that M-cycle before it runs on
            // (gbc-hw-tests halt_exit_timings_ime_disabled).
            if (!cpu.IME) stall(speed.unitspercycle);
        } else if (cpu.HALT && !cpu.IME && model.gbchw && (rising & (int_stat | int_vblank))) {
            // The colour console takes one more M-cycle to leave HALT for an LCD source, with or
            // without a dispatch after it (gbc-hw-tests lcd_irq_delay_timer_*,
            // vbl_irq_delay_timer_*: a timer started after such a HALT runs one M-cycle later
            // against the LCD than on the monochrome console).
            stall(speed.unitspercycle);
        }
        cpu.HALT = 0;
    }
    irq.ilines = uint8_t((irq.ilines & ~mask) | c);
}

void tgb::irqextracheck(uint32_t mask) {
    if (model.gbchw && cpu.HALT && cpu.IME && (irq.IE & mask)) irq.irqextra = 1;
}

// ---------------------------------------------------------------------------------------------
// Divider schedule and serial clock

void tgb::serialschedule() {
    if ((serial.SC & 0x81) == 0x81) {
        // Edges at twice the bit rate: the fast clock (262144 Hz) like the slow one takes two per bit
        // (gbc-hw-tests sio_irq_delay on the colour console).
        timer.serialmask = uint32_t(((model.gbcmode && (serial.SC & 2)) ? 4 : 128) >> speed.doublespeed) - 1;
    } else {
        timer.serialmask = uint32_t(link->pollinterval()) - 1; // 0 gives all ones
    }
    timer.divinterval = (timer.serialmask & 0xFFF) + 1;
    if (speed.STOP) {
        timer.divinterval = 0x7FFFFFFF;
        timer.divcountdown = 0x7FFFFFFF;
    }
}

void tgb::invalidateschedule() {
    if (!timer.divvalid) return; // already invalid: keep the first saved values
    timer.savedinterval = timer.divinterval;
    timer.savedcountdown = timer.divcountdown;
    timer.divinterval = 0;
    timer.divcountdown = 0;
    timer.divvalid = 0;
}

void tgb::divtickloop() {
    while (timer.divcountdown < 1 || !timer.divvalid) {
        if (!timer.divvalid && timer.divresetpending) {
            timer.divcountdown += timer.saveddivcountdown;
            // The write lands in the instruction's last M-cycle: the divider has counted that cycle
            // (two units, one at double speed) when the instruction ends (gbc-hw-tests timer_init,
            // div_reset_timing at double speed).
            const uint32_t upc = uint32_t(speed.unitspercycle);
            // The full divider value at the reset, for the TIMA edge a DIV reset can cause.
            const uint32_t k =
                (timer.divbase + (timer.divsteplen - uint32_t(timer.divcountdown))) & clockmask;
            if (timer.TAC & 4) {
                // The reset takes the counted divider bit to 0: when it was 1 at the write (two units
                // before the end of the writing instruction), TIMA counts once (mooneye
                // tim*_div_trigger).
                if (timerinput(timer.TAC, k - upc)) incrementtima();
                sched.eventpending |= ev_timerdirty;
                timer.timerdirty = 1;
            }
            // The frame sequencer counts falling edges of the divider's bit 12 (bit 13 at double
            // speed, the same real time): a reset while it is set is such an edge (SameSuite
            // div_write_trigger).
            if ((k - upc) & 0x800) sound->sequencerstep((k >> 12) + 1);
            timer.divoffset += k - upc;
            // The last overflow's time counts on the divider too: it moves with the reset, or an
            // overflow from before it would seem to happen again when the new count reaches the old
            // value (gbc-hw-tests tac_set_timer_disabled, TIMA read 0 long after an overflow).
            timer.lastoverflow = (timer.lastoverflow - (k - upc)) & clockmask;
            timer.divresetpending = 0;
            timer.divbase = 0;
            timer.prevdivider = 0;
            serialschedule();
            timer.divcountdown = int32_t(timer.divinterval) - upc;
        } else if (!timer.divvalid) {
            serialschedule();
            uint32_t v = timer.divbase + timer.savedinterval - uint32_t(timer.savedcountdown) -
                         uint32_t(timer.divcountdown);
            timer.divbase = v - v % timer.divinterval;
            timer.divcountdown = int32_t(timer.divinterval - (v - timer.divbase));
        } else {
            timer.divbase += timer.divsteplen;
            timer.divcountdown += int32_t(timer.divinterval);
        }
        timer.divvalid = 1;
        timer.divsteplen = timer.divinterval;
        if (clockdiff(timer.divbase, timer.prevdivider) > 0) {
            timer.prevdivider = timer.divbase;
            timer.inticks = true;
            if ((timer.divbase & 0xFFF) == 0) {
                sound->sequencerstep((timer.divbase & clockmask) >> 12);
                if ((timer.divbase & 0x1FFFFF) == 0) cart_->tick();
            }
            if ((timer.divbase & timer.serialmask) == 0) serialedge();
            timer.inticks = false;
        }
    }
}

void tgb::serialedge() {
    bool internal = (serial.SC & 0x81) == 0x81;
    if (internal) {
        // The internal clock shifts on every second edge of its divider bit, counted from the start;
        // an edge at or before the SC write's own access cycle (the tick loop runs only after the
        // instruction) does not count (gbc-hw-tests sio_irq_delay; mooneye boot_sclk_align).
        if (serial.serialbits == 0 && serial.serialhalf == 0 &&
            clockdiff(timer.divbase, serial.starttime) <= 0)
            return;
        if (++serial.serialhalf < 2) return;
    }
    serial.serialhalf = 0;
    if (!internal) link->poll();
    bool moves = internal || ((serial.SC & 0x80) && link->externalclocktick());
    if (!moves || serial.serialbits >= 8) return;
    serial.serialout = uint8_t(serial.serialout << 1 | serial.SB >> 7);
    serial.SB = uint8_t(serial.SB << 1 | (link->shiftbit() & 1));
    if (++serial.serialbits == 8) {
        if (debugger) debugger->serialbyte(serial.serialout, serial.SB, internal);
        serialsent.push_back(serial.serialout);
        serial.SC &= 0x7F;
        invalidateschedule();
        pulseirq(int_serial);
    }
}

void tgb::writesc(uint8_t v) {
    serial.starttime = divideraccess();
    invalidateschedule();
    if ((v & 0x81) == 0x81) {
        serial.serialbits = serial.serialhalf = 0;
        serial.SC |= 0x81;
        link->serialstart(serial.SB, true, model.gbcmode && (v & 2));
    } else if ((v & 0x81) == 0x80) {
        serial.serialbits = serial.serialhalf = 0;
        serial.SC = uint8_t((serial.SC & ~1) | 0x80);
        link->serialstart(serial.SB, false, false);
    } else if (!(v & 0x80)) {
        serial.serialbits = serial.serialhalf = 0;
        serial.SC = uint8_t((serial.SC & ~0x81) | v);
        link->serialstop();
    }
    serial.SC &= 0x83;
    cpu.stopcpu = 1;
    if (model.gbcmode) serial.SC = uint8_t((serial.SC & ~2) | (v & 2));
}

void tgb::writediv() {
    latchtima();
    timer.timerdirty = 1;
    sched.eventpending |= ev_timerdirty;
    timer.DIV = 0;
    // The reset itself happens in the tick loop after this instruction, from the saved countdown.
    timer.divresetpending = 1;
    timer.saveddivcountdown = timer.divcountdown;
    invalidateschedule();
    cpu.stopcpu = 1;
}

// ---------------------------------------------------------------------------------------------
// Timer

void tgb::timerschedule(int64_t base) {
    timer.timerdirty = 0;
    if (!(timer.TAC & 4) || speed.STOP) {
        timer.timaoverflow = (divclock() + 0x1000000) & clockmask;
        timer.timercountdown = 0x1000000;
        timer.timawritetime = 0;
        return;
    }
    static constexpr int k[4] = {0, 6, 4, 2};
    timer.timashift = uint32_t(9 - speed.doublespeed - k[timer.TAC & 3]);
    uint32_t span = uint32_t(256 - timer.TIMA) << timer.timashift;
    uint32_t ref;
    if (timer.timawritetime & 0x80000000u)
        ref = timer.timawritetime & clockmask;
    else if (base >= 0)
        ref = uint32_t(base);
    else
        ref = divclock();
    timer.timawritetime = 0;
    timer.timaoverflow = ((ref + span) & ~((1u << timer.timashift) - 1)) & clockmask;
    // An overflow that already lies at or before now is not skipped: a countdown of 0 or less lets
    // the timer step handle it (a TIMA write of 0xFF can overflow at the end of its own instruction).
    timer.timercountdown = clockdiff(timer.timaoverflow, divclock());
}

bool tgb::timerinput(uint8_t tac, uint32_t divider) const {
    static constexpr int k[4] = {0, 6, 4, 2};
    const int shift = 9 - speed.doublespeed - k[tac & 3];
    return (tac & 4) && ((divider >> (shift - 1)) & 1);
}

void tgb::incrementtima() {
    if (++timer.TIMA == 0) {
        timer.TIMA = timer.TMA;
        pulseirq(int_timer);
    }
}

uint8_t tgb::readtima() {
    if (timer.timerdirty || !(timer.TAC & 4) || speed.STOP) return timer.TIMA;
    const uint32_t a = divideraccess();
    // For one M-cycle after an overflow TIMA reads 0; TMA is loaded at the end of that cycle
    // (gbmicrotest timer_tima_reload_256k).
    const int32_t since = clockdiff(a, timer.lastoverflow);
    if (since >= 0 && since < speed.unitspercycle) return 0;
    const int32_t d = clockdiff(timer.timaoverflow, a);
    if (d <= 0) return -d < speed.unitspercycle ? 0 : timer.TMA;
    return uint8_t(255 - ((d - 1) >> timer.timashift));
}

void tgb::latchtima() { timer.TIMA = readtima(); }

// After an overflow TIMA reads 0 for one M-cycle, then TMA is loaded and the interrupt requested.
// A TIMA write in the first cycle cancels the reload and the interrupt, one in the second is lost
// to the reload, and a TMA write in either reaches TIMA too (gbmicrotest timer_tima_write,
// timer_tma_write; mooneye tima_write_reloading, tma_write_reloading).
void tgb::writetima(uint8_t value) {
    const uint32_t a = divideraccess();
    const int32_t since = clockdiff(a, timer.lastoverflow);
    cpu.stopcpu = 1;
    if (!timer.timerdirty && (timer.TAC & 4) && since >= speed.unitspercycle &&
        since < 2 * speed.unitspercycle)
        return;
    if (since >= 0 && since < speed.unitspercycle) {
        timer.reloadstate = 0;
        timer.lastoverflow = (a - 0x40000000u) & clockmask;
    }
    timer.timawritetime = a | 0x80000000u;
    timer.TIMA = value;
    timer.timerdirty = 1;
    sched.eventpending |= ev_timerdirty;
}

void tgb::writetac(uint8_t value) {
    latchtima();
    const uint32_t k = divideraccess();
    timer.timawritetime = k | 0x80000000u; // the new rate counts from the write
    // TIMA counts falling edges of the selected divider bit AND the enable bit: a change that takes
    // that signal from 1 to 0 counts once (mooneye rapid_toggle).
    // The colour console's selector glitches when the stopped timer starts at 16384 Hz from the
    // 65536 Hz setting: with that rate's divider bit high TIMA counts once, an odd TIMA only when the
    // 262144 Hz bit is high too (gbc-hw-tests tac_set_disabled, at both speeds).
    const bool selectorglitch = model.gbchw && (timer.TAC & 7) == 2 && (value & 7) == 7 && timerinput(6, k) &&
                                (!(timer.TIMA & 1) || timerinput(5, k));
    if ((timerinput(timer.TAC, k) && !timerinput(value, k)) || selectorglitch) incrementtima();
    timer.TAC = value & 7;
    timer.timerdirty = 1;
    sched.eventpending |= ev_timerdirty;
    cpu.stopcpu = 1;
}

void tgb::writetma(uint8_t value) {
    timer.TMA = value;
    const int32_t since = clockdiff(divideraccess(), timer.lastoverflow);
    if (!timer.timerdirty && (timer.TAC & 4) && since >= 0 && since < 2 * speed.unitspercycle) {
        timer.TIMA = value;
        timer.timawritetime = timer.lastoverflow | 0x80000000u;
        timer.timerdirty = 1;
        sched.eventpending |= ev_timerdirty;
        cpu.stopcpu = 1;
    }
}

void tgb::timerstep() {
    if (timer.timerdirty || !(timer.TAC & 4) || speed.STOP) {
        timer.timercountdown = 0x30000000;
        return;
    }
    int32_t d = clockdiff(timer.timaoverflow, divclock());
    if (d > 0) {
        timer.timercountdown = d;
        return;
    }
    timer.TIMA = timer.TMA;
    timer.lastoverflow = timer.timaoverflow;
    if (timer.timercountdown < 0) {
        pulseirq(int_timer);
    } else {
        timer.reloadstate = 1;
        sched.eventpending |= ev_timerreload;
    }
    timerschedule(timer.timaoverflow);
}

// ---------------------------------------------------------------------------------------------
// Speed switch and STOP

void tgb::cpustop(void* obj) {
    tgb* gb = static_cast<tgb*>(obj);
    if (gb->model.gbcmode && gb->speed.key1prepare) {
        gb->speed.key1prepare = 0;
        gb->speed.speedpending = 1;
        gb->sched.eventpending |= ev_speedswitch;
        return;
    }
    if ((gb->joypad.P1 & 0x0F) != 0x0F) return;
    gb->latchtima();
    gb->timer.timercountdown = 0x20000000;
    gb->timer.timerdirty = 0;
    gb->speed.STOP = 1;
    gb->sound->stopchanged();
    gb->serialschedule();
    gb->cpu.HALT = 1;
    gb->irq.IE = 0;
}

void tgb::setspeed(bool on) {
    latchtima();
    timer.timerdirty = 1;
    markspritecachedirty();
    speed.doublespeed = on;
    speed.unitspercycle = 2 >> int(on);
    evencountdowns();
    link->setdoublespeed(on);
    invalidateschedule();
}

// The countdowns move in whole M-cycles: at normal speed one is two units, so an odd countdown
// would leave a piece of no M-cycle.
void tgb::evencountdowns() {
    if (lcd.vidtime & 1) lcd.vidtime -= 1;
    if (timer.divcountdown & 1) timer.divcountdown -= 1;
    if (timer.timercountdown & 1) timer.timercountdown -= 1;
    if (!speed.doublespeed) lcd.spriteduration &= ~1;
}

} // namespace yub
