// The frame scheduler: runs the CPU in pieces no longer than the nearest device countdown, then
// advances the countdowns, handles what came due and dispatches interrupts.
#include "cart/cart.h"
#include "core/gb.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"
#include <algorithm>
#include <string>

namespace yub {

void tgb::eventcheck() {
    eventpending = dispatchmask || settletime || bounce.pad >= 0 || reloadstate || speedpending ||
                   dmapending || timerdirty || framedone || oamdmaleft > 0 ||
                   (debugstep && debugger && debugger->messagepending());
}

void tgb::dispatch() {
    const uint32_t m = dispatchmask;
    dispatchmask = 0;
    eventcheck();
    stall(((std::max(irqextra, haltwake) + 5) * 2) >> doublespeed);
    irqextra = 0;
    haltwake = 0;
    cpu.HALT = 0;
    cpu.IME = 0;
    cpu.IMA = 0;
    // The high byte goes first, and the vector is chosen only after it: when that write lands on IE
    // and removes the interrupt being taken, the dispatch ends at 0x0000 (mooneye ie_push).
    cpu.SP = uint16_t(cpu.SP - 1);
    writemem(cpu.SP, uint8_t(cpu.PC >> 8));
    const uint32_t still = m & IE & IF & 0x1F;
    cpu.SP = uint16_t(cpu.SP - 1);
    writemem(cpu.SP, uint8_t(cpu.PC));
    cpu.waitloop_seen = 0;
    cpu.PC = 0x0000;
    for (int bit = 0; bit < 5; ++bit) {
        if (!(still & (1u << bit))) continue;
        IF &= uint8_t(~(1u << bit));
        cpu.PC = uint16_t(0x40 + 8 * bit);
        if (bit == 1) {
            // A STAT source that becomes active during this dispatch must not request again.
            statholdmask = m;
            statholdtime = (divbase + (divsteplen - uint32_t(divcountdown))) & clockmask;
            if (vidtime > -(6 >> doublespeed)) statholdmask = 0;
        }
        if (debugstep && debugger) debugger->interrupttaken(bit);
        break;
    }
}

// Instruction-level run for the debugger: one M-cycle at a time, asking for breakpoints at the
// start of each instruction and just before its timed access.
int32_t tgb::steppingrun(int32_t budget) {
    int32_t j = budget;
    while (j > 0) {
        if (debugger) {
            if (cpu.clkopc == 0) debugger->currentaddress = cpu.PC;
            const uint16_t address = debugger->currentaddress;
            const uint8_t op = debugread(address);
            steptime = (budget - j) << (1 - doublespeed);
            const bool atcheck =
                cpu.HALT || (op != 0xCB && accessoffset[op] == cpu.clkopc) ||
                (op == 0xCB && cbaccessoffset[debugread(uint16_t(address + 1))] == cpu.clkopc);
            if (atcheck) {
                std::string description;
                if (debugger->breakcheck(description)) {
                    cpu.stopcpu = 0;
                    debugger->breakhandler(description);
                    if (cpu.stopcpu && !cpu.HALT) {
                        steptime = 0;
                        if (debugger->runbreak) {
                            debugger->runbreak = false;
                            break;
                        }
                    }
                }
                if (cpu.HALT) {
                    j = 0;
                    break;
                }
            }
        }
        cpu.budget = 1;
        budgetgiven = 1;
        cpurunning = true;
        cpurun(cpu);
        cpurunning = false;
        j -= 1 - cpu.budget;
        if (cpu.stopcpu) break;
    }
    steptime = 0;
    return (budget - j) << (1 - doublespeed);
}

uint32_t tgb::runframe() {
    lyfirstifread = -1;
    bounceswitch = 0;
    if (IE & 0x10) bounceswitch = settings.JoyRandom && !movieactive;
    if (movieactive && inputpoll) movieframe();
    inputpoll = 0;
    framestart = clock();
    stamppending = 0;
    linewritecount = 0;
    if (!(LCDC & 0x80)) draw->skip = !drawnextframe;
    if (timerdirty) {
        if (!divvalid) divtickloop();
        timerschedule(-1);
        eventcheck();
    }
    prevdivider = divbase - 1;

    for (;;) {
        int32_t piece = std::min({vidtime, timercountdown, divcountdown});
        if (cpu.IMA && !cpu.IME) piece = 0; // the instruction after EI runs before any dispatch
        if (cpu.IME && (IF & IE & 0x1F)) piece = 0;
        if (eventpending) {
            if (reloadstate || dispatchmask || settletime) piece = 0;
            if (bounce.pad >= 0 && clockdiff(clock(), bounce.time - 228) >= 0) piece = 0;
            if (oamdmaleft > 0 && oamdmaleft < piece) piece = oamdmaleft;
        }
        if (piece < 1) piece = unitspercycle;
        const int32_t budget = piece >> (1 - doublespeed);
        cpu.IME = cpu.IMA;
        const bool halted = cpu.HALT;
        int32_t used;
        if (debugstep) {
            used = steppingrun(budget);
        } else {
            budgetgiven = budget;
            cpu.budget = budget;
            cpurunning = true;
            cpurun(cpu);
            cpurunning = false;
            used = (budget - cpu.budget) << (1 - doublespeed);
        }
        if (halted) haltedunits += uint32_t(used);
        divcountdown -= used;

        for (;;) { // event processing; after a dispatch again with used = 0
            bool changed = false;
            divtickloop();
            timercountdown -= used;
            while (timercountdown <= 0) timerstep();
            vidtime -= used;
            if (stamppending) {
                if ((lcdstate == 4 || lcdstate == 5 || lcdstate == 6) && linewritecount < 24) {
                    linewritelog[linewritecount].stamp = vidtime + stampoffset;
                    ++linewritecount;
                }
                stamppending = 0;
            }
            while (vidtime < 1) {
                if (lcdstep()) {
                    frameresult = (clock() - framestart) & clockmask;
                    if (cpu.IME && (IE & IF & 0x1F)) eventpending = 1;
                    if (!eventpending) return frameresult;
                    framedone = 1;
                }
            }
            if (cpu.IME && (IE & IF & 0x1F)) {
                dispatchmask = IE & IF;
                eventpending = 1;
            }
            if (!eventpending) break;
            if (debugstep && debugger && debugger->messagepending()) {
                debugger->handlemessage();
                eventcheck();
            }
            if (oamdmaleft > 0) {
                oamdmaleft -= used;
                if (oamdmaleft <= 0) {
                    oamdmaleft = 0;
                    oamdmaend = 0;
                    mappages();
                    eventcheck();
                }
            }
            if (speedpending) {
                setspeed(!doublespeed);
                speedpending = 0;
                eventcheck();
            }
            if (settletime) {
                if (settletime == -1) {
                    settletime = 5 * unitspercycle;
                } else {
                    settletime -= used;
                    if (settletime <= 2 * unitspercycle) {
                        settletime = 0;
                        updatejoypad();
                        eventcheck();
                        changed = true;
                    }
                }
            }
            if (timerdirty) {
                if (!divvalid) divtickloop();
                timerschedule(-1);
                eventcheck();
            }
            if (dmapending) {
                dmapending = 0;
                oamdmastart();
                eventcheck();
            }
            if (reloadstate == 1) {
                reloadstate = 2;
            } else if (reloadstate == 2) {
                setirqlines(4, 4);
                setirqlines(0, 4);
                reloadstate = 0;
                eventcheck();
                changed = true;
            }
            if (bounce.pad >= 0 && clockdiff(clock(), bounce.time) >= 0) {
                applybounce();
                eventcheck();
                changed = true;
            }
            if (changed && cpu.IME && (IE & IF & 0x1F)) {
                dispatchmask = IE & IF;
                if (dispatchmask) eventpending = 1;
            }
            dispatchmask &= IE & IF & 0x1F;
            if (!dispatchmask || cpu.clkopc) {
                if (framedone) {
                    framedone = 0;
                    eventcheck();
                    return frameresult;
                }
                break;
            }
            dispatch();
            used = 0;
        }
    }
}

void tgb::prepsave() {
    vidstatus = lcdstate == 6;
    lcdpos = frameposition();
    lcdint = lcdinterruptfor(lcdstate);
    latchtima();
    DIV = uint8_t(divclock() >> (7 - doublespeed));
}

void tgb::resync() {
    timerdirty = 1;
    statholdtime = 0x80000001;
    statholdmask = 0;
    timawritetime = 0;
    lyfirstifread = -1;
    bounceswitch = settings.JoyRandom && !movieactive;
    bounce.pad = -1;
    if (STOP) IE = 0;
    mappages();
    unpackflags(cpu);
    setspeed(doublespeed);
    ilines &= uint8_t(~0x0C);
    // Divider schedule from the divider value as loaded.
    {
        uint32_t divider = divbase;
        serialschedule();
        uint32_t l = divinterval;
        divcountdown = int32_t(l - (divider & (l - 1)));
        divbase = divider & ~(l - 1);
        divvalid = 1;
        divsteplen = l;
    }
    timerschedule(-1);
    // A suspended instruction does not survive a load: it restarts from its opcode.
    const uint16_t address = instructionaddress(cpu);
    cpu.clkopc = 0;
    cpu.resumecycle = 0;
    cpu.PC = address;
    if (IF & IE & 0x1F) cpu.HALT = 0;
    if (debugger) debugger->currentaddress = address;
    if (lcdstate == 0) derivelcdstate();
    updatevidaccess();
    markspritecachedirty();
    spriteheight = (LCDC & 4) ? 16 : 8;
    mapbootrom(bootromsize != 0);
    divoffset = 0;
    framestart = clock();
    haltedunits = 0;
    cpu.waitloop_armed = 0;
    cpu.waitloop_seen = 0;
    updatejoypad();
    eventcheck();
    draw->stop = STOP;
    sound->stopped = STOP;
    sound->setup();
    link->sbvalue = SB;
    if ((SC & 0x81) == 0x80) {
        serialbits = 0;
        serialhalf = 0;
        link->rearm();
        link->serialstart(SB, false, false);
    } else if (!(SC & 0x80)) {
        link->serialstop();
    }
    budgetgiven = 0;
    cpu.budget = 0;
}

} // namespace yub
