// The frame scheduler: runs the CPU in pieces no longer than the nearest device countdown, then
// advances the countdowns, handles what came due and dispatches interrupts.
#include "cart/cart.h"
#include "core/gb.h"
#include "core/inline.h"
#include "core/waitloop.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace yub {

void tgb::eventcheck() {
    uint32_t e = 0;
    if (sched.dispatchmask) e |= ev_dispatch;
    if (joypad.settletime) e |= ev_settle;
    if (joypad.bounce.pad >= 0) e |= ev_bounce;
    if (timer.reloadstate) e |= ev_timerreload;
    if (speed.speedpending) e |= ev_speedswitch;
    if (dma.dmapending) e |= ev_oamdmastart;
    if (timer.timerdirty) e |= ev_timerdirty;
    if (sched.framedone) e |= ev_framedone;
    if (dma.oamdmaleft > 0) e |= ev_oamdmabusy;
    if (sched.debugstep && debugger && debugger->messagepending()) e |= ev_debugmessage;
    sched.eventpending = e;
}

void tgb::dispatch() {
    const uint32_t m = sched.dispatchmask;
    sched.dispatchmask = 0;
    eventcheck();
    stall(((std::max(irq.irqextra, irq.haltwake) + 5) * 2) >> speed.doublespeed);
    irq.irqextra = 0;
    irq.haltwake = 0;
    cpu.HALT = 0;
    cpu.IME = 0;
    cpu.IMA = 0;
    // The high byte goes first, and the vector is chosen only after it: when that write lands on IE
    // and removes the interrupt being taken, the dispatch ends at 0x0000 (mooneye ie_push).
    cpu.SP = uint16_t(cpu.SP - 1);
    writemem(cpu.SP, uint8_t(cpu.PC >> 8));
    const uint32_t still = m & irq.IE & irq.IF & int_all;
    cpu.SP = uint16_t(cpu.SP - 1);
    writemem(cpu.SP, uint8_t(cpu.PC));
    cpu.waitloop_seen = 0;
    cpu.PC = 0x0000;
    for (int bit = 0; bit < 5; ++bit) {
        if (!(still & (1u << bit))) continue;
        irq.IF &= uint8_t(~(1u << bit));
        cpu.PC = uint16_t(0x40 + 8 * bit);
        if ((1u << bit) == int_stat) {
            // A STAT source that becomes active during this dispatch must not request again.
            irq.statholdmask = m;
            irq.statholdtime =
                (timer.divbase + (timer.divsteplen - uint32_t(timer.divcountdown))) & clockmask;
            if (lcd.vidtime > -(6 >> speed.doublespeed)) irq.statholdmask = 0;
        }
        if (debugger && (sched.debugstep || debugger->followcalls)) debugger->interrupttaken(bit);
        break;
    }
}

// Instruction-level run for the debugger: asks about each instruction it must see, at its start or,
// for one with a timed access, just before that access. Such an instruction runs alone, one M-cycle
// of budget at a time; from one the debugger need not see, the CPU runs on until it reaches a block
// it must ask about.
namespace {
void flowthunk(void* debugger) { static_cast<tgbdebughooks*>(debugger)->flowinstruction(); }
} // namespace

int32_t tgb::steppingrun(int32_t budget) {
    const auto mustask = [this] {
        return cpu.HALT || !debugger || debugger->everyinstruction || !debugger->blockmap ||
               debugger->blockmap[debugger->currentaddress >> 4];
    };
    int32_t j = budget;
    while (j > 0) {
        if (debugger) {
            if (cpu.clkopc == 0) debugger->currentaddress = cpu.PC;
            const uint16_t address = debugger->currentaddress;
            sched.steptime = (budget - j) << (1 - speed.doublespeed);
            const uint8_t op = mustask() ? debugread(address) : 0;
            const bool atcheck =
                mustask() && (cpu.HALT || (op != 0xCB && accessoffset[op] == cpu.clkopc) ||
                              (op == 0xCB && cbaccessoffset[debugread(uint16_t(address + 1))] == cpu.clkopc));
            if (atcheck) {
                std::string description;
                if (debugger->breakcheck(description)) {
                    cpu.stopcpu = 0;
                    debugger->breakhandler(description);
                    if (cpu.stopcpu && !cpu.HALT) sched.steptime = 0;
                    if (debugger &&
                        debugger->runbreak) { // leaveframe: the instruction waits for the next frame
                        debugger->runbreak = false;
                        if (!cpu.HALT) break;
                    }
                }
                if (cpu.HALT) {
                    j = 0;
                    break;
                }
            }
        }
        const bool alone = mustask();
        const int32_t given = alone ? 1 : j;
        cpu.budget = given;
        cpu.stopmap = alone ? nullptr : debugger->blockmap;
        cpu.flow = alone || !debugger->followcalls ? nullptr : &flowthunk;
        cpu.flowobj = debugger;
        sched.budgetgiven = given;
        sched.cpurunning = true;
        cpurun(cpu);
        sched.cpurunning = false;
        cpu.stopmap = nullptr;
        cpu.flow = nullptr;
        j -= given - cpu.budget;
        if (cpu.stopcpu) break;
    }
    sched.steptime = 0;
    return (budget - j) << (1 - speed.doublespeed);
}

// The timer schedule after a write to the timer or the divider: from now, on a valid divider
// schedule.
YUB_INLINE void tgb::rescheduletimer() {
    if (!timer.divvalid) divtickloop();
    timerschedule(-1);
    eventcheck();
}

// An interrupt is requested and enabled while IME is set: it is dispatched at the next event pass.
YUB_INLINE void tgb::requestdispatch() {
    if (cpu.IME && (irq.IE & irq.IF & int_all)) {
        sched.dispatchmask = irq.IE & irq.IF;
        sched.eventpending |= ev_dispatch;
    }
}

// Start of a frame: the joypad timing check, the movie's frame, the frame's clock and write log.
YUB_INLINE void tgb::beginframe() {
    // Between frames the driver writes memory (RAM cheats): a skipped pass needs a fresh one first.
    cpu.waitloop_seen = 0;
    joypad.lyfirstifread = -1;
    joypad.bounceswitch = 0;
    if (irq.IE & int_joypad) joypad.bounceswitch = settings.JoyRandom && !joypad.movieactive;
    if (joypad.movieactive && joypad.inputpoll) movieframe();
    joypad.inputpoll = 0;
    sched.framestart = clock();
    lcd.stamppending = 0;
    lcd.linewritecount = 0;
    if (!(lcd.LCDC & 0x80)) draw->skip = !lcd.drawnextframe;
    if (timer.timerdirty) rescheduletimer();
    // The previous divider stays the last tick handled: set one before it, a schedule recomputed
    // before the frame's first tick would handle that tick again, at its past time (an extra frame
    // sequencer step, serial edge or clock second whenever a game asked for a transfer on the other
    // console's clock).
}

// The length of the next piece of CPU time: up to the nearest countdown, or a single M-cycle when
// something must happen before the next instruction.
YUB_INLINE int32_t tgb::piecelength() {
    int32_t piece = std::min({lcd.vidtime, timer.timercountdown, timer.divcountdown});
    if (cpu.IMA && !cpu.IME) piece = 0; // the instruction after EI runs before any dispatch
    if (cpu.IME && (irq.IF & irq.IE & int_all)) piece = 0;
    if (sched.eventpending) {
        if (timer.reloadstate || sched.dispatchmask || joypad.settletime) piece = 0;
        if (joypad.bounce.pad >= 0 && clockdiff(clock(), joypad.bounce.time - 228) >= 0) piece = 0;
        if (dma.oamdmaleft > 0 && dma.oamdmaleft < piece) piece = dma.oamdmaleft;
    }
    // Never less than an M-cycle: a piece of no M-cycle would run nothing and move no time.
    return piece < speed.unitspercycle ? speed.unitspercycle : piece;
}

// A CPU in a confirmed idle loop (seen 2) reads nothing the LCD's mode steps change, unless it
// polls STAT: it need not run for a piece that ends at one of them. Its cycles are owed and run in
// one call before anything it reads changes or anything looks at it (the steps that change LY, a
// dispatch, the end of the frame: see lcdstepleavesly). A piece that ends at the timer or the
// divider is run as before: how far the CPU's last instruction ran past such an event decides what
// it does (a TIMA overflow handled late requests its interrupt at once). Before the loop is
// confirmed a pass may still leave it, but not within one M-cycle: the branch that leaves takes
// two, so a piece of one M-cycle inside the loop is owed as well (the first step of a line). A loop
// that compares LY with a constant needs no confirming pass: its exit depends on LY alone.
YUB_INLINE int tgb::mayowe(int32_t piece, int32_t budget) const {
    if (!cpu.waitloop_armed || cpu.waitloop_lcdwatch == watch_stat || cpu.stopmap || budget < 1) return 0;
    if (lcd.vidtime > piece || timer.timercountdown <= piece || timer.divcountdown <= piece) return 0;
    // Sure: the CPU stays in its loop until LY changes (what it owes so far was owed on that ground,
    // and it has not run since).
    const bool sure = cpu.waitloop_seen == 2 || (sched.owed && sched.owedsure) || lypollstays();
    if (!lcdstepleavesly()) return sure && lychangeowable() ? 2 : 0; // see owethroughly
    if (sure) return 2;
    if (budget == 1 && !sched.owed && waitloop_->inloop(instructionaddress(cpu), cpu.waitloop_jump)) return 1;
    return 0;
}

// One call of the CPU with this budget; given is the budget the access clock counts the piece's
// M-cycles from.
YUB_INLINE void tgb::runcpu(int32_t budget, int32_t given) {
    sched.budgetgiven = given;
    cpu.budget = budget;
    sched.cpurunning = true;
    cpurun(cpu);
    sched.cpurunning = false;
}

// Runs the cycles the CPU owes and then extra ones (the current piece, whose accesses the access
// clock counts from given), in parts split at the LY changes owed through: each part reads the LY
// value of its time, as the CPU would have piece by piece (the last instruction of a part, past
// the change, still reads the old value, as one before a step the LCD takes late). Leaves the
// budget left, negative after an overrun.
void tgb::runowed(int32_t extra, int32_t given) {
    const int32_t owed = std::exchange(sched.owed, 0);
    const uint8_t ly = uint8_t(lcd.LY);
    int32_t done = 0;
    cpu.budget = 0;
    // A part whose time the last one's overrun already covers is not run: piece by piece the LCD
    // would have taken its step after that instruction, with no piece of the CPU's in between.
    auto part = [this](int32_t budget, int32_t given) {
        if (budget > 0)
            runcpu(budget, given);
        else
            cpu.budget = budget;
    };
    for (int i = 0; i < sched.lychanges; ++i) {
        lcd.LY = sched.lychange[size_t(i)].before;
        part(sched.lychange[size_t(i)].at - done + cpu.budget, 0);
        done = sched.lychange[size_t(i)].at;
        cpu.waitloop_seen = 0; // as at the change itself
    }
    sched.lychanges = 0;
    lcd.LY = ly;
    part(owed - done + cpu.budget + extra, given);
}

// Runs the cycles the CPU owes. They end now: the access clock places them before it. Returns the
// units its last instruction ran past now, which the devices still have to follow.
int32_t tgb::payowed() {
    runowed(0, 0);
    return cpu.budget < 0 ? -cpu.budget << (1 - speed.doublespeed) : 0;
}

// An LY change the CPU may owe through: its loop compares LY with a constant and stays for the
// value before and the value after (the pass under way branches back on either). Recorded for
// runowed; false where the owed cycles must be run first.
bool tgb::owethroughly() {
    if (!sched.owedsure || !lychangeowable()) return false;
    // A stretch of a pass and more since the last change kept leaves nothing of it (see runowed).
    const int32_t longer = cpu.waitloop_period + 4;
    while (sched.lychanges && sched.owed - sched.lychange[sched.lychanges - 1u].at >= longer)
        --sched.lychanges;
    if (sched.lychanges == sched.lychange.size()) return false;
    sched.lychange[sched.lychanges++] = {sched.owed, uint8_t(lcd.LY)};
    return true;
}

// Whether the LCD's next step changes LY to a value the LY-polling loop stays for, as it does for
// the present one.
bool tgb::lychangeowable() const {
    if (!lypollvalid() || sched.lychanges == sched.lychange.size()) return false;
    unsigned next;
    switch (lcd.lcdstate) {
        case lcd_hblank:
        case lcd_vblankline: next = lcd.LY + 1; break;
        case lcd_line153: next = 0; break;
        default: return false;
    }
    return lypollholds(next) && lypollholds(lcd.LY);
}

// The same inside the LCD's pass, before a step the CPU may see: the divider and the timer follow
// the CPU at once, the LCD in the pass that is running.
void tgb::payowedbeforestep() {
    if (const int32_t over = payowed()) advancetimers(over);
}

// While the CPU owes its cycles on the ground that it stays in its loop and nothing is pending, the
// next piece is owed as the general piece would owe it (no interrupt to dispatch, no event: the
// piece is the time to the LCD's next step), without the general piece's other checks.
// Returns the units owed, 0 where the general piece must decide.
YUB_INLINE int32_t tgb::owedpiece() {
    if (sched.eventpending || sched.debugstep || cpu.IME != cpu.IMA ||
        (cpu.IME && (irq.IF & irq.IE & int_all)))
        return 0;
    const int32_t piece = lcd.vidtime;
    const int32_t shift = 1 - speed.doublespeed;
    const int32_t budget = piece >> shift;
    if (mayowe(piece, budget) != 2) return 0;
    sched.owed += budget;
    return budget << shift;
}

// Runs the CPU for one piece; returns the units it used.
YUB_INLINE int32_t tgb::runpiece(int32_t piece) {
    const int32_t budget = piece >> (1 - speed.doublespeed);
    cpu.IME = cpu.IMA;
    const bool halted = cpu.HALT;
    int32_t used;
    if (sched.debugstep) {
        if (sched.owed) payowedbeforestep();
        used = steppingrun(budget);
    } else if (halted) {
        // The halted CPU spends the whole piece: no need to enter the interpreter for that. It owes
        // nothing: it halted while it ran.
        cpu.budget = 0;
        used = budget << (1 - speed.doublespeed);
    } else if (const int owe = mayowe(piece, budget)) {
        sched.owedsure = owe == 2;
        sched.owed += budget;
        used = budget << (1 - speed.doublespeed);
    } else if (sched.owed) {
        // The owed cycles and the piece run as one call; the access clock counts from the piece's
        // start, so the owed ones fall before it, where they belong. A piece of no budget runs
        // one instruction from where the CPU stands: after the owed ones, unless their overrun
        // already passed it.
        if (budget > 0) {
            runowed(budget, budget);
        } else {
            runowed(0, 0);
            if (cpu.budget == 0) runcpu(0, 0);
        }
        used = (budget - cpu.budget) << (1 - speed.doublespeed);
    } else {
        runcpu(budget, budget);
        used = (budget - cpu.budget) << (1 - speed.doublespeed);
    }
    if (halted) {
        sched.haltedunits += uint32_t(used);
        // OAM DMA stands still while the CPU is halted: a read of its source after a timer wakes the
        // CPU sees the byte after the one read before the HALT (gbc-hw-tests
        // dma_copy_during_halt_speed).
        if (dma.oamdmaleft > 0) {
            dma.oamdmaleft += used;
            dma.oamdmaend = (dma.oamdmaend + uint32_t(used)) & clockmask;
            dma.oamdmafrom = (dma.oamdmafrom + uint32_t(used)) & clockmask;
        }
    }
    return used;
}

// Moves the divider's and the timer's countdowns on by the units used, handling what came due, and
// the LCD's countdown (its steps are left to the caller).
YUB_INLINE void tgb::advancetimers(int32_t used) {
    timer.divcountdown -= used;
    if (timer.divcountdown < 1 || !timer.divvalid) divtickloop(); // mostly nothing is due
    timer.timercountdown -= used;
    while (timer.timercountdown <= 0) timerstep();
    lcd.vidtime -= used;
}

// Moves the divider, the timer and the LCD timeline on by the units used. True when the frame
// ended with nothing left pending: runframe returns at once.
YUB_INLINE bool tgb::advancedevices(int32_t used) {
    advancetimers(used);
    if (lcd.stamppending) {
        if ((lcd.lcdstate == lcd_oamsearchend || lcd.lcdstate == lcd_transfer ||
             lcd.lcdstate == lcd_transferrest) &&
            lcd.linewritecount < 24) {
            lcd.linewritelog[lcd.linewritecount].stamp = lcd.vidtime + lcd.stampoffset;
            ++lcd.linewritecount;
        }
        lcd.stamppending = 0;
    }
    return lcdcatchup();
}

// The LCD's steps that came due. True when the frame ended with nothing left pending.
YUB_INLINE bool tgb::lcdcatchup() {
    while (lcd.vidtime < 1) {
        if (lcdstep()) {
            sched.frameresult = (clock() - sched.framestart) & clockmask;
            if (cpu.IME && (irq.IE & irq.IF & int_all)) sched.eventpending |= ev_dispatch;
            if (!sched.eventpending) return true;
            sched.framedone = 1;
        }
    }
    return false;
}

// While the CPU is halted and the LCD's next step comes before the timer's and the divider's, the
// piece is the time to that step: the pieces are run back to back here, without the general
// piece's checks. What those checks look at stands still with the CPU (IME, IE, a write's stamp,
// an OAM DMA's start); what the LCD may change (HALT, through an interrupt request, and the events)
// ends the run. Returns the units of the last piece, with the devices moved on and the dispatch
// requested as after a general piece; 0 when no piece was run here; -1 when the frame ended with
// nothing pending.
YUB_INLINE int32_t tgb::runhalted() {
    if (sched.owed || lcd.stamppending || dma.oamdmaleft > 0 || (cpu.IMA && !cpu.IME) ||
        (cpu.IME && (irq.IF & irq.IE & int_all)))
        return 0;
    const int32_t shift = 1 - speed.doublespeed;
    int32_t used = 0;
    while (cpu.HALT && !sched.eventpending && !sched.debugstep) {
        const int32_t piece = lcd.vidtime;
        if (piece < 1 || piece >= timer.timercountdown || piece >= timer.divcountdown || !timer.divvalid ||
            (piece >> shift) << shift != piece)
            break;
        cpu.budget = 0;
        used = piece;
        sched.haltedunits += uint32_t(piece);
        advancetimers(piece); // nothing comes due but the LCD's step (checked above)
        if (lcdcatchup()) return -1;
        requestdispatch();
    }
    return used;
}

// Handles the events that came due. True when one of them may have requested an interrupt.
YUB_INLINE bool tgb::handleevents(int32_t used) {
    bool changed = false;
    if (sched.debugstep && debugger && debugger->messagepending()) {
        debugger->handlemessage();
        eventcheck();
    }
    if (dma.oamdmaleft > 0) {
        dma.oamdmaleft -= used;
        if (dma.oamdmaleft <= 0) {
            dma.oamdmaleft = 0;
            dma.oamdmaend = 0;
            mappages();
            eventcheck();
        }
    }
    if (speed.speedpending) {
        // The CPU waits about 0x20000 clocks of the old speed while the divider, the timer and the
        // LCD run on: TIMA at 4096 Hz counts 128 across a switch either way (gbc-hw-tests
        // speed_change_timing_coarse), and the fine test's count of INCs to the next TIMA step puts
        // the end at 65 493 units going to double speed, 32 748 going back (speed_change_timing_fine).
        // The last unit to double speed passes after the switch, where the odd count needs no
        // rounding to whole M-cycles.
        // OAM DMA waits through the pause and then runs at the new speed, an M-cycle a byte
        // (gbc-hw-tests dma_copy_during_halt_speed).
        const int32_t dmacycles =
            dma.oamdmaleft > 0 ? clockdiff(dma.oamdmaend, clock()) / speed.unitspercycle : 0;
        const int32_t dmafrom =
            dma.oamdmaleft > 0 ? std::max(clockdiff(dma.oamdmafrom, clock()), 0) / speed.unitspercycle : 0;
        stall(speed.doublespeed ? 32748 : 65492);
        // The divider and the timer catch up at once (the LCD in the next device pass): the speed
        // change below saves the divider countdown, which must be a current one.
        divtickloop();
        while (timer.timercountdown <= 0) timerstep();
        setspeed(!speed.doublespeed);
        if (speed.doublespeed) stall(1);
        if (dmacycles > 0) {
            dma.oamdmaleft = dmacycles * speed.unitspercycle;
            dma.oamdmaend = (clock() + uint32_t(dma.oamdmaleft)) & clockmask;
            dma.oamdmafrom = (clock() + uint32_t(dmafrom * speed.unitspercycle)) & clockmask;
        }
        speed.speedpending = 0;
        eventcheck();
    }
    if (joypad.settletime) {
        if (joypad.settletime == -1) {
            joypad.settletime = 5 * speed.unitspercycle;
        } else {
            joypad.settletime -= used;
            if (joypad.settletime <= 2 * speed.unitspercycle) {
                joypad.settletime = 0;
                updatejoypad();
                eventcheck();
                changed = true;
            }
        }
    }
    if (timer.timerdirty) rescheduletimer();
    if (dma.dmapending) {
        dma.dmapending = 0;
        oamdmastart();
        eventcheck();
    }
    if (timer.reloadstate == 1) {
        timer.reloadstate = 2;
    } else if (timer.reloadstate == 2) {
        pulseirq(int_timer);
        timer.reloadstate = 0;
        eventcheck();
        changed = true;
    }
    if (joypad.bounce.pad >= 0 && clockdiff(clock(), joypad.bounce.time) >= 0) {
        applybounce();
        eventcheck();
        changed = true;
    }
    return changed;
}

// Debug builds check that the scheduler moves time on: passes that run nothing (an event pass
// after a dispatch, a debugger stop) come singly, so a long run of them is a machine that would
// never finish its frame.
#if !defined(NDEBUG) || defined(YUB_CHECK_PROGRESS)
class tprogresscheck {
  public:
    explicit tprogresscheck(const tgb& gb) : gb_(gb), last_(gb.clock()) {}
    void pass() {
        const uint32_t now = gb_.clock();
        if (now != last_) {
            last_ = now, idle_ = 0;
        } else if (++idle_ == 100000) {
            std::fprintf(stderr, "runframe: %d passes without moving time at clock %u\n", idle_, now);
            std::abort();
        }
    }

  private:
    const tgb& gb_;
    uint32_t last_;
    int idle_ = 0;
};
#else
// Optimised builds do not even read the clock for it.
struct tprogresscheck {
    explicit tprogresscheck(const tgb&) {}
    void pass() {}
};
#endif

void tgb::leaveframe() {
    cpu.stopcpu = 1;
    if (debugger) debugger->runbreak = true;
    sched.frameresult = (clock() - sched.framestart) & clockmask;
    sched.framedone = 1;
    eventcheck();
}

uint32_t tgb::runframe() {
    if (sgb->restartdue) poweron(); // the two-phase start has its border: the colour program starts
    beginframe();
    tprogresscheck progress(*this);
    for (;;) {
        progress.pass();
        int32_t used = cpu.HALT ? runhalted() : 0;
        if (used < 0) return sched.frameresult;
        if (!used) {
            if (sched.owed && sched.owedsure) used = owedpiece();
            if (!used) used = runpiece(piecelength());
            if (advancedevices(used)) return sched.frameresult;
            requestdispatch();
        }
        while (sched.eventpending) { // event processing; after a dispatch again with used = 0
            if (sched.owed) {
                // The events look at the CPU: it runs what it owes first, and the devices follow it
                // past now as after any piece.
                if (const int32_t over = payowed()) {
                    used += over;
                    if (advancedevices(over)) return sched.frameresult;
                    requestdispatch();
                }
            }
            if (handleevents(used)) requestdispatch();
            sched.dispatchmask &= irq.IE & irq.IF & int_all;
            if (!sched.dispatchmask || cpu.clkopc) {
                if (sched.framedone) {
                    sched.framedone = 0;
                    eventcheck();
                    return sched.frameresult;
                }
                break;
            }
            dispatch();
            used = 0;
            if (advancedevices(used)) return sched.frameresult;
            requestdispatch();
        }
    }
}

void tgb::resync() {
    timer.timerdirty = 1;
    irq.statholdtime = 0x80000001;
    irq.statholdmask = 0;
    timer.timawritetime = 0;
    joypad.lyfirstifread = -1;
    joypad.bounceswitch = settings.JoyRandom && !joypad.movieactive;
    joypad.bounce.pad = -1;
    if (speed.STOP) irq.IE = 0;
    mappages();
    unpackflags(cpu);
    setspeed(speed.doublespeed);
    irq.ilines &= uint8_t(~(int_timer | int_serial));
    // Divider schedule from the divider value as loaded.
    {
        uint32_t divider = timer.divbase;
        serialschedule();
        uint32_t l = timer.divinterval;
        timer.divcountdown = int32_t(l - (divider & (l - 1)));
        timer.divbase = divider & ~(l - 1);
        timer.divvalid = 1;
        timer.divsteplen = l;
        // The step the divider is in began before now: its tick is not to be handled again.
        timer.prevdivider = timer.divbase;
    }
    timerschedule(-1);
    // A suspended instruction is finished where it stopped: restarting it from its opcode would
    // repeat its reads and count its cycles twice. A CB instruction has fetched its operand.
    const uint16_t address = instructionaddress(cpu);
    cpu.resumecycle = 0;
    if (cpu.clkopc > 3) cpu.clkopc = 0;
    if (cpu.clkopc >= 2 && cpu.lastopc == 0xCB) cpu.cbop = debugread(uint16_t(cpu.PC - 1));
    if (irq.IF & irq.IE & int_all) cpu.HALT = 0;
    if (debugger) debugger->currentaddress = address;
    if (lcd.lcdstate == lcd_underived) derivelcdstate();
    updatevidaccess();
    markspritecachedirty();
    lcd.spriteheight = (lcd.LCDC & 4) ? 16 : 8;
    mapbootrom(banks.bootromsize != 0);
    timer.divoffset = 0;
    sched.framestart = clock();
    sched.haltedunits = 0;
    cpu.waitloop_armed = 0;
    cpu.waitloop_seen = 0;
    romchanged(); // the state's ROM bytes (and its mapping) are not what the detector analysed
    updatejoypad();
    eventcheck();
    sound->setup();
    if ((serial.SC & 0x81) == 0x80) {
        serial.serialbits = 0;
        serial.serialhalf = 0;
        link->rearm();
        link->serialstart(serial.SB, false, false);
    } else if (!(serial.SC & 0x80)) {
        link->serialstop();
    }
    sched.budgetgiven = 0;
    cpu.budget = 0;
}

} // namespace yub
