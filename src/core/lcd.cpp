// LCD controller timing: an 18-state machine driven by vidtime. It decides LY, the STAT mode and
// coincidence flag, the VBlank and STAT request lines, when VRAM, OAM and palette RAM are closed to
// the CPU, how long mode 3 lasts on each line, and when the renderer draws.
#include "core/gb.h"
#include "core/inline.h"
#include "core/waitloop.h"
#include "sound/gbsound.h"
#include <algorithm>
#include <utility>

namespace yub {

namespace {
// Units from the end of each state to the end of its line.
// Line 153 on the monochrome console: line153 ends 2 units sooner (see frameposition).
constexpr int32_t lineposition[19] = {0,   0,   226, 188, 186, 166, 100, 98,  0,  226,
                                      216, 226, 0,   224, 0,   0,   188, 224, 222};
// Whether the STAT line's mode condition already holds in each state (saved with states).
constexpr uint8_t lcdinttable[19] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1};
} // namespace

int32_t tgb::frameposition() const {
    if (!(lcd.LCDC & 0x80)) return 0;
    int32_t f = lineposition[lcd.lcdstate];
    if (lcd.lcdstate == lcd_transferrest || lcd.lcdstate == lcd_hblankstart) f -= lcd.spriteduration;
    if (lcd.lcdstate == lcd_linestart || lcd.lcdstate == lcd_vblankstart ||
        lcd.lcdstate == lcd_vblanklinestart)
        f += 2 - speed.unitspercycle;
    if (lcd.lcdstate == lcd_line153 && !model.gbchw) f += 2;
    int32_t remaining = f + lcd.vidtime + sched.steptime;
    if (lcd.lcdstate == lcd_line153ly0 || lcd.lcdstate == lcd_line153cmp || lcd.lcdstate == lcd_line153gap)
        return unitsperframe - remaining;
    return (lcd.LY + 1) * unitsperline - remaining;
}

void tgb::setlcdmode(int mode) {
    lcd.STAT = (lcd.STAT & ~3u) | uint32_t(mode);
    if (mode != 1) setirqlines(0, int_vblank);
    updatestat();
}

void tgb::updatestat() {
    if (!(lcd.LCDC & 0x80)) {
        // Switched off, the LCD keeps its last LY = LYC result and the request line that follows
        // from it: switching on with the result unchanged requests nothing (mooneye stat_lyc_onoff).
        setirqlines((lcd.STAT & 4) && (lcd.STATwritten & 0x40) ? int_stat : 0, int_stat);
        return;
    }
    uint32_t r = 0;
    const uint32_t mode = lcd.STAT & 3;
    // The LY value the coincidence compares: none in the M-cycle after LY changed. On the monochrome
    // console LY reads 153 for one M-cycle with no coincidence, then 0 while the coincidence still
    // compares 153 for one M-cycle, then one M-cycle with none; line 0 then begins with the flag
    // kept, as LY does not change (gbmicrotest line_153_lyc153_stat_timing_a to _e,
    // line_153_lyc0_stat_timing_b to _f, line_153_lyc0_int_inc_sled, line_153_lyc_int_b).
    int compared = lcd.LY;
    switch (lcd.lcdstate) {
        case lcd_vblankstart:
        case lcd_line153gap: compared = -1; break;
        case lcd_linestart:
            if (lcd.LY != 0 || model.gbchw) compared = -1;
            break;
        case lcd_line153:
            if (!model.gbchw) compared = -1;
            break;
        case lcd_line153cmp: compared = 153; break;
        default: break;
    }
    if (compared == int(lcd.LYC)) {
        lcd.STAT |= 4;
        if (lcd.STATwritten & 0x40) {
            if (!(irq.ilines & int_stat)) irqextracheck(int_stat);
            r = int_stat;
        }
    } else {
        lcd.STAT &= ~4u;
    }
    // Line 0 shows mode 0 in its first M-cycle after VBlank without being an HBlank.
    if (mode == 0 && lcd.lcdstate != lcd_switchedon && lcd.lcdstate != lcd_firstline &&
        !(lcd.lcdstate == lcd_linestart && lcd.LY == 0) && (lcd.STATwritten & 0x08))
        r = int_stat;
    if (mode == 1 && (lcd.STATwritten & 0x10)) r = int_stat;
    if (mode == 1 && lcd.LY == 144 && (lcd.STATwritten & 0x20)) r = int_stat;
    // The OAM-search source fires as mode 2 begins; enabling it later in mode 2 requests nothing
    // (gbmicrotest oam_int_*, lcdon_to_oam_int_*).
    if ((mode == 2 || lcd.lcdstate == lcd_linestart) && (lcd.STATwritten & 0x20) && !lcd.statwriting)
        r = int_stat;
    if (lcd.delayedlcdint && r == int_stat) return;
    setirqlines(r, int_stat);
}

void tgb::updatevidaccess() {
    // Worked out in locals and stored once: reading the flags back right after their byte stores
    // would stall the load on the stores (the compiler tests two of them with one wide load).
    uint8_t mode3 = 0, vramblocked = 0, oamblocked = 0;
    if (settings.EmulateInaccVRAM) {
        mode3 = lcd.lcdstate == lcd_transfer || lcd.lcdstate == lcd_transferrest;
        vramblocked = mode3 || (lcd.lcdstate == lcd_oamsearchend && !model.gbchw);
        oamblocked = lcd.lcdstate == lcd_linestart || lcd.lcdstate == lcd_oamsearch ||
                     lcd.lcdstate == lcd_oamsearchend || vramblocked;
    }
    lcd.vidinacc = mode3;
    lcd.vramreadblocked = vramblocked;
    lcd.oamblocked = oamblocked;
    lcd.palblocked = mode3;
    if (vramblocked != lcd.vrampageshandled && !haltbugarmed &&
        !(dma.oamdmaleft > 0 && dma.DMA >= 0x80 && dma.DMA <= 0x9F)) {
        mapvram(vramblocked);
        mapwram();
    }
}

// The mode-3 extension of line LY in units, from the sprites and the window, cached per line.
void tgb::linepenalty() {
    const int L = lcd.LY;
    if (!lcd.spritedurdirty[L + 16]) {
        lcd.spriteduration = lcd.spriteduration_cache[L + 16] & spritedur_unitsmask;
        return;
    }
    int e = 0, next = 144, w = 255;
    const int scx = lcd.SCX & 7;
    if ((lcd.LCDC & 1) || model.gbcmode) {
        e = scx;
        if (lcd.LCDC & 0x20) {
            if (lcd.WY <= L) {
                w = lcd.WX - 7;
                if (w < 159) e += 6; // also at WX = 0 (gbmicrotest win0_b)
            } else if (lcd.WX < 167 && L < lcd.WY && lcd.WY < next) {
                next = lcd.WY;
            }
        }
    }
    if ((lcd.LCDC & 2) || model.gbchw) {
        bool y17 = false;
        int count = 0;
        bool charged[32] = {};
        const uint8_t* o = oam();
        for (int i = 0; i < 40; ++i) {
            int y = o[i * 4] - 16, x = o[i * 4 + 1] - 8;
            if (y == 1) y17 = true;
            if (x < -8 || x >= 160) continue;
            if (y > L && y < next) next = y;
            if (y + lcd.spriteheight > L && y + lcd.spriteheight < next) next = y + lcd.spriteheight;
            if (y <= L && L < y + lcd.spriteheight && count < 10) {
                ++count;
                int p = x >= w ? x - w : scx + x;
                // Column -1 (x = -8 to -1) is entry 0: a sprite at x = -7 and one at x = 1 each wait
                // for their own tile (mooneye intr_2_mode0_timing_sprites).
                const int col = (p + 8) >> 3;
                if ((p & 7) <= 4 && !charged[col]) {
                    charged[col] = true;
                    e += 5 - (p & 7);
                }
            }
        }
        e += 6 * count;
        if (!model.gbchw && y17 && (count == 5 || count == 6)) e += 4;
    }
    // The CPU sees mode 3 end in whole M-cycles. On the monochrome console STAT shows mode 0 from
    // the M-cycle in which the last extra dot falls (each sprite costs its full fetch: gbmicrotest
    // sprite4_0_b to sprite4_7_b, sprite_0_b, sprite_1_b, ppu_sprite0_scx1_b to _scx7_b; mooneye
    // intr_2_mode0_timing_sprites). The mode-0 interrupt reaches a running CPU one M-cycle later
    // when the extension ends on an M-cycle's last dot (gbmicrotest hblank_int_scx3,
    // hblank_int_scx7), a halted one one M-cycle later whenever it ends inside an M-cycle (mooneye
    // hblank_ly_scx_timing-GS); see the transferrest step. The colour console keeps STAT and the
    // interrupt together, rounded as for a running monochrome CPU.
    int32_t units = speed.doublespeed ? (e + 1) / 2 : ((e + 1) / 4) * 2;
    int32_t cached = units;
    if (!model.gbchw && !speed.doublespeed) {
        units = (e / 4) * 2;
        cached = units | (e & 3) << spritedur_dotshift;
    }
    for (int l = L; l < next; ++l) {
        lcd.spriteduration_cache[l + 16] = cached;
        lcd.spritedurdirty[l + 16] = 0;
    }
    lcd.spriteduration = units;
}

// At every even line end the detector says which idle loop, if any, the CPU is in.
YUB_INLINE void tgb::waitloopline() {
    if (lcd.LY & 1) return;
    // A halted CPU is in no loop: answered here, without a call, on the lines of idle frames.
    const twaitloopresult r = cpu.HALT ? twaitloopresult{} : waitloop_->check(cpu.PC, int(lcd.LY));
    if (r.jump != cpu.waitloop_jump) cpu.waitloop_seen = 0; // another loop needs its own first pass
    cpu.waitloop_jump = r.jump;
    cpu.waitloop_period = r.period;
    cpu.waitloop_lcdwatch = r.lcdwatch;
    cpu.waitloop_armed = r.jump >= 0;
    if (cpu.waitloop_armed) ++waitloopframe[0];
    // The same loop with the same mapping keeps what was read of it.
    if (r.jump == lypolljump && lypollchanges == sched.changecount && lypollresets == waitloop_->resets)
        return;
    lypollvalue = -1;
    lypolljump = r.jump;
    lypollresets = waitloop_->resets;
    if (r.jump >= 4 && r.lcdwatch == watch_ly) decodelypoll(uint16_t(r.jump));
}

void tgb::decodelypoll(uint16_t jump) {
    lypollchanges = sched.changecount;
    const uint16_t t = uint16_t(jump - 4);
    const uint8_t op = debugread(jump);
    if (debugread(t) != 0xF0 || debugread(uint16_t(t + 1)) != 0x44 || debugread(uint16_t(t + 2)) != 0xFE ||
        (op != 0x20 && op != 0x28 && op != 0x30 && op != 0x38) || debugread(uint16_t(jump + 1)) != 0xFA)
        return;
    lypollvalue = debugread(uint16_t(t + 3));
    lypollbranch = op;
}

// Whether the CPU in an LY-polling loop stays in it until LY next changes: the pass under way
// branches back on the value it read (A once the read is done), and so does every pass after it.
bool tgb::lypollstays() const {
    if (!lypollvalid()) return false;
    const uint16_t at = instructionaddress(cpu);
    const uint16_t target = uint16_t(cpu.waitloop_jump - 4);
    if (at != target && at != target + 2 && at != cpu.waitloop_jump) return false;
    return lypollholds(at == target ? lcd.LY : cpu.A) && lypollholds(lcd.LY);
}

// Whether the LY-polling loop's branch goes back for a read of v.
bool tgb::lypollholds(unsigned v) const {
    const unsigned n = unsigned(lypollvalue);
    switch (lypollbranch) {
        case 0x20: return v != n;
        case 0x28: return v == n;
        case 0x30: return v >= n;
        default: return v < n;
    }
}

void tgb::lineend() {
    const int32_t g = speed.unitspercycle;
    lcd.vidtime += g;
    waitloopline();
    ++lcd.LY;
    // The HBlank source ends and LY = LYC is not yet compared: the request line drops for the new
    // line's coincidence to raise it again, unless the OAM source holds it up at once (mooneye
    // stat_irq_blocking: with every source enabled no interrupt comes).
    const bool oamsource = (lcd.STAT & 0x20) && (model.gbchw || !cpu.HALT);
    if ((lcd.STAT & 0x48) == 0x48 && (lcd.STAT & 3) == 0 && lcd.LY == lcd.LYC && !oamsource)
        setirqlines(0, int_stat);
    if (oamsource) setirqlines(int_stat, int_stat);
    lcd.delayedlcdint = 1;
    if (lcd.LY == 144) {
        lcd.lcdstate = lcd_vblankstart;
        if (speed.STOP) draw->blank();
        draw->frameend();
        updatestat();
    } else {
        lcd.lcdstate = lcd_linestart;
        updatestat();
        updatevidaccess();
    }
}

// While the LCD is off: a tick 600 units after switching off, then every 3512 units; the frame
// ends at the first tick more than a frame after it began.
YUB_INLINE bool tgb::lcdofftick() {
    if (lcd.lcdoffphase == 0) {
        lcd.lcdoffphase = 1;
        lcd.vidtime += 600;
    } else {
        lcd.vidtime += 3512;
        if (lcd.lcdoffphase == 1) {
            lcd.lcdoffphase = 2;
            draw->blank();
        }
    }
    if (((clock() - sched.framestart) & clockmask) > uint32_t(unitsperframe)) {
        draw->blank();
        return true;
    }
    return false;
}

// The states of lines 0-143.
YUB_INLINE void tgb::linestep() {
    const int32_t g = speed.unitspercycle;
    const int32_t ds4 = 4 * speed.doublespeed;
    switch (lcd.lcdstate) {
        case lcd_linestart:
            lcd.delayedlcdint = 0;
            lcd.lcdstate = lcd_oamsearch;
            lcd.vidtime += 38;
            setlcdmode(2);
            break;
        case lcd_oamsearch:
            lcd.lcdstate = lcd_oamsearchend;
            lcd.vidtime += 2;
            updatevidaccess();
            lcd.linewritecount = 0;
            lcd.stampoffset = 186 - 98 - ds4;
            break;
        case lcd_oamsearchend:
            linepenalty();
            lcd.lcdstate = lcd_transfer;
            lcd.vidtime += 20;
            updatevidaccess();
            setlcdmode(3);
            lcd.stampoffset = 166 - 98 - ds4;
            break;
        case lcd_transfer:
            lcd.lcdstate = lcd_transferrest;
            lcd.vidtime += 66 + lcd.spriteduration;
            draw->linestart(lcd.LY);
            lcd.stampoffset = 100 - lcd.spriteduration - 98 - ds4;
            break;
        case lcd_transferrest:
            lcd.lcdstate = lcd_hblankstart;
            lcd.vidtime += g;
            updatevidaccess();
            if (model.gbchw) {
                lcd.delayedlcdint = 0;
            } else {
                // How long the mode-0 source is held back: one M-cycle at most.
                const int dots = lcd.spriteduration_cache[lcd.LY + 16] >> spritedur_dotshift;
                lcd.delayedlcdint = cpu.HALT ? dots != 0 : dots == 3;
            }
            irqextracheck(int_stat);
            setlcdmode(0);
            lcd.stampoffset = 98 - lcd.spriteduration - 98 - ds4;
            draw->drawline(lcd.LY);
            lcd.linewritecount = 0;
            if (model.sgbmode) sgb->linedone(lcd.LY);
            break;
        case lcd_hblankstart:
            lcd.lcdstate = lcd_hblank;
            lcd.vidtime += 102 - 2 * g - lcd.spriteduration;
            hdmablock();
            if (lcd.delayedlcdint) {
                lcd.delayedlcdint = 0;
                updatestat();
            }
            break;
        case lcd_hblank: lineend(); break;
        default: break;
    }
}

// The states of lines 144-153. Returns true when the frame ends with this step.
YUB_INLINE bool tgb::vblankstep() {
    const int32_t g = speed.unitspercycle;
    switch (lcd.lcdstate) {
        case lcd_vblankstart:
            waitloopframe[1] = std::exchange(waitloopframe[0], 0);
            lcd.lcdstate = lcd_vblank;
            lcd.vidtime += 12 - g;
            lcd.delayedlcdint = 0;
            // Unlike the STAT sources, VBlank takes no extra M-cycle to leave HALT on the colour
            // console (mooneye vblank_stat_intr-C).
            setirqlines(int_vblank, int_vblank);
            setlcdmode(1);
            return false;
        case lcd_vblank:
            lcd.lcdstate = lcd_vblankline;
            lcd.vidtime += 216;
            joypad.inputpoll = 1;
            return true;
        case lcd_vblanklinestart:
            lcd.lcdstate = lcd_vblankline;
            lcd.vidtime += 228 - g;
            lcd.delayedlcdint = 0;
            updatestat();
            return false;
        case lcd_vblankline:
            waitloopline();
            ++lcd.LY;
            if (lcd.LY == 153) {
                // The monochrome console shows LY 153 for one M-cycle only (gbmicrotest
                // line_153_ly_b, line_153_ly_c).
                lcd.lcdstate = lcd_line153;
                lcd.vidtime += model.gbchw ? 4 : 2;
            } else {
                lcd.lcdstate = lcd_vblanklinestart;
                lcd.vidtime += g;
                lcd.delayedlcdint = 1;
            }
            updatestat();
            return false;
        case lcd_line153:
            lcd.lcdstate = model.gbchw ? lcd_line153ly0 : lcd_line153cmp;
            lcd.vidtime += model.gbchw ? 224 : 2;
            lcd.LY = 0;
            updatestat();
            return false;
        case lcd_line153cmp:
            lcd.lcdstate = lcd_line153gap;
            lcd.vidtime += 2;
            updatestat();
            return false;
        case lcd_line153gap:
            lcd.lcdstate = lcd_line153ly0;
            lcd.vidtime += 222;
            updatestat();
            return false;
        case lcd_line153ly0:
            lcd.lcdstate = lcd_linestart;
            lcd.vidtime += g;
            // The monochrome console shows mode 0 in line 0's first M-cycle, as on the other lines
            // (gbmicrotest line_153_lyc0_stat_timing_f, line_153_lyc153_stat_timing_e); the
            // request lines change only as mode 2 begins (mooneye intr_1_2_timing-GS).
            if (!model.gbchw) lcd.STAT &= ~3u;
            updatevidaccess();
            draw->skip = !lcd.drawnextframe;
            draw->framebegin();
            return false;
        default: return false;
    }
}

// Switching the LCD on: the first line has no OAM search.
YUB_INLINE void tgb::switchonstep() {
    const int32_t ds4 = 4 * speed.doublespeed;
    switch (lcd.lcdstate) {
        case lcd_switchedon:
            lcd.lcdstate = lcd_firstline;
            lcd.vidtime = model.gbchw ? 40 : 38;
            break;
        case lcd_firstline: {
            if (model.gbchw) lcd.vidtime -= 2;
            // The first line after switching on has no OAM search, but the fine scroll still delays
            // the end of mode 3: rounded up to whole M-cycles for a running CPU, as on other lines
            // for a halted one, whose mode-0 interrupt comes a cycle later anyway (gbmicrotest
            // int_hblank_nops_scx*, int_hblank_incs_scx*, int_hblank_halt_scx*).
            const int e = ((lcd.LCDC & 1) || model.gbcmode) ? lcd.SCX & 7 : 0;
            const int round = (!model.gbchw && cpu.HALT) ? 1 : 3;
            lcd.spriteduration = speed.doublespeed ? (e + 1) / 2 : ((e + round) / 4) * 2;
            // Line 0 of the next frame works its extension out afresh; until then the cache holds
            // this line's, with the rounding above: the mode-0 interrupt reaches a halted CPU one
            // M-cycle after STAT shows mode 0, a running one at once.
            lcd.spriteduration_cache[16] = lcd.spriteduration | 1 << spritedur_dotshift;
            lcd.spritedurdirty[16] = 1;
            lcd.lcdstate = lcd_transfer;
            lcd.vidtime += 20;
            updatevidaccess();
            setlcdmode(3);
            lcd.stampoffset = 166 - 98 - ds4;
            break;
        }
        default: break;
    }
}

// One step of the state machine: the action of the state that just ended. Returns true when the
// frame ends with this step.
bool tgb::lcdstep() {
    // The CPU reads LY before it changes, unless its loop stays in it for either value.
    if (sched.owed && !lcdstepleavesly() && !owethroughly()) payowedbeforestep();
    if (!cpu.waitloop_lcdwatch) return lcdstepinner();
    // A loop that polls STAT must pass once more after anything the LCD does, one that polls LY
    // after LY changed.
    const uint32_t ly = lcd.LY;
    const bool frameend = lcdstepinner();
    if (cpu.waitloop_lcdwatch == watch_stat || lcd.LY != ly) cpu.waitloop_seen = 0;
    return frameend;
}

YUB_INLINE bool tgb::lcdstepinner() {
    // Most steps are those of the visible lines: they are tested first.
    if (lcd.lcdstate >= lcd_linestart && lcd.lcdstate <= lcd_hblank) {
        linestep();
        return false;
    }
    if (lcd.lcdstate >= lcd_vblankstart && lcd.lcdstate <= lcd_line153ly0) return vblankstep();
    switch (lcd.lcdstate) {
        case lcd_line153cmp:
        case lcd_line153gap: return vblankstep();
        case lcd_off: return lcdofftick();
        case lcd_switchedon:
        case lcd_firstline: switchonstep(); return false;
        default: // not derived yet: treat as the LCD-off tick so time still moves
            lcd.lcdstate = (lcd.LCDC & 0x80) ? lcd_linestart : lcd_off;
            if (lcd.vidtime < 1) lcd.vidtime += speed.unitspercycle;
            return false;
    }
}

void tgb::writelcdc(uint8_t v) {
    const uint32_t o = lcd.LCDC;
    if (v & 0x80) logwrite(0xFF40, o, v);
    if ((o ^ v) & 0xA7) markspritecachedirty();
    if ((o ^ v) & 4) lcd.spriteheight = (v & 4) ? 16 : 8;
    lcd.LCDC = v;
    if ((o ^ v) & 0x80) {
        lcd.drawnextframe = 1;
        lcd.LY = 0;
        if (!(v & 0x80)) {
            // Switching off outside HBlank enters mode 0, which copies a block of a running HBlank
            // DMA (gbc-hw-tests hdma_start_test3: HDMA5 drops by one at the LCDC write in VBlank).
            const bool hblank = (lcd.STAT & 3) == 0;
            lcd.lcdstate = lcd_off;
            lcd.vidtime = 0;
            lcd.lcdoffphase = 0;
            setlcdmode(0);
            if (!hblank) hdmablock();
        } else {
            lcd.lcdstate = lcd_switchedon;
            lcd.vidtime = 0;
            setlcdmode(0);
        }
        updatevidaccess();
    }
    cpu.stopcpu = 1;
}

void tgb::writestat(uint8_t v) {
    lcd.STAT = (v & 0x78u) | (lcd.STAT & 7) | 0x80;
    // On the monochrome hardware a STAT write briefly enables every source: in HBlank or VBlank that
    // requests an interrupt when the line was low.
    // So does LY = LYC, in any mode. The first line after switching on shows mode 0 without being an
    // HBlank, so only LY = LYC counts there (gbmicrotest lyc1_int_*, stat_write_glitch_l0_a, _l154_a).
    const bool firstline = lcd.lcdstate == lcd_switchedon || lcd.lcdstate == lcd_firstline;
    if (!model.gbchw && (lcd.LCDC & 0x80) && ((!(lcd.STAT & 2) && !firstline) || (lcd.STAT & 4)))
        setirqlines(int_stat, int_stat);
    lcd.STATwritten = v;
    lcd.statwriting = true;
    updatestat();
    lcd.statwriting = false;
    cpu.stopcpu = 1;
}

std::pair<int, int> lcdlinesof(tlcdstate s) {
    switch (s) {
        case lcd_linestart:
        case lcd_oamsearch:
        case lcd_oamsearchend:
        case lcd_transfer:
        case lcd_transferrest:
        case lcd_hblankstart:
        case lcd_hblank:
        case lcd_switchedon:
        case lcd_firstline: return {0, 143};
        case lcd_vblankstart:
        case lcd_vblank:
        case lcd_vblanklinestart:
        case lcd_vblankline: return {144, 152};
        case lcd_line153: return {153, 153};
        case lcd_line153ly0:
        case lcd_line153cmp:
        case lcd_line153gap: return {0, 0};
        default: return {0, 153};
    }
}

// A damaged state's LY outside the lines of the step derived for it follows the step: from there
// the LCD counts it on as always.
void tgb::derivelcdstate() {
    derivelcdstep();
    const auto [lo, hi] = lcdlinesof(lcd.lcdstate);
    lcd.LY = uint8_t(std::clamp<int>(lcd.LY, lo, hi));
}

void tgb::derivelcdstep() {
    const int32_t g = speed.unitspercycle;
    const uint32_t m = lcd.STAT & 3;
    if (!(lcd.LCDC & 0x80)) {
        lcd.lcdstate = lcd_off;
        if (lcd.lcdpos != -1) lcd.vidtime = 0;
        return;
    }
    if (lcd.lcdpos == -1) {
        switch (m) {
            case 0: lcd.lcdstate = lcd_hblank; break;
            case 1:
                if (lcd.LY == 144 && !(irq.ilines & int_vblank))
                    lcd.lcdstate = lcd_vblankstart;
                else if (lcd.LY == 0)
                    lcd.lcdstate = lcd_line153ly0;
                else if (lcd.LY == 153)
                    lcd.lcdstate = lcd_line153;
                else
                    lcd.lcdstate = lcd.delayedlcdint ? lcd_vblanklinestart : lcd_vblankline;
                break;
            case 2: lcd.lcdstate = lcd.delayedlcdint ? lcd_linestart : lcd_oamsearch; break;
            default: lcd.lcdstate = lcd.vidstatus ? lcd_transferrest : lcd_transfer; break;
        }
        return;
    }
    int32_t pos = speed.doublespeed ? lcd.lcdpos : (lcd.lcdpos & ~1);
    const int line = pos / 228, e = pos % 228, b = (228 - e) % 228;
    tlcdstate s = lcd_underived;
    int32_t t = 0;
    if (pos <= 39 && m == 0)
        s = lcd_firstline, t = 40 - e;
    else if (line == 144) {
        if (e < g)
            s = lcd_vblankstart, t = g - e;
        else if (e > 11)
            s = lcd_vblankline, t = b;
        else
            s = lcd_vblank, t = 12 - e;
    } else if (line > 152 && !model.gbchw) {
        if (e > 5)
            s = lcd_line153ly0, t = b;
        else
            s = e < 2 ? lcd_line153 : e < 4 ? lcd_line153cmp : lcd_line153gap, t = 2 - e % 2;
    } else if (line > 152) {
        if (e > 3)
            s = lcd_line153ly0, t = b;
        else
            s = lcd_line153, t = 4 - e;
    } else if (line > 144) {
        if (e < g)
            s = lcd_vblanklinestart, t = g - e;
        else
            s = lcd_vblankline, t = b;
    } else if (b == 0) {
        s = lcd_linestart, t = g;
    } else {
        for (int i = lcd_linestart; i <= lcd_hblank; ++i) {
            const auto st = tlcdstate(i);
            int32_t f = lineposition[st];
            if (st == lcd_transferrest || st == lcd_hblankstart) f -= lcd.spriteduration;
            if (st == lcd_linestart) f += 2 - g;
            if (b - 1 >= f) {
                s = st, t = b - f;
                break;
            }
        }
    }
    if (m == 0 && s == lcd_oamsearch) s = lcd_hblank, t = lcd.vidtime;
    if (m == 2 && (s == lcd_linestart || s == lcd_hblank)) s = lcd_oamsearch, t = 40;
    if (m == 3 && (s == lcd_hblankstart || s == lcd_hblank)) s = lcd_transferrest;
    if (m == 0 && s == lcd_transferrest) s = lcd_hblank, t = b;
    if (m == 2 && s == lcd_oamsearch && lcd.lcdint == 0) s = lcd_linestart, t = 2;
    if (m == 0 && s == lcd_hblank && lcd.lcdint == 1) s = lcd_hblankstart, t = 2;
    if (m == 0 && s == lcd_hblankstart && lcd.lcdint == 0) s = lcd_hblank, t = b;
    if (m == 1 && s == lcd_vblankline && lcd.lcdint == 0) s = lcd_vblanklinestart, t = 2;
    if (m == 1 && s == lcd_vblanklinestart && lcd.lcdint == 1) s = lcd_vblankline, t = b;
    lcd.lcdstate = s;
    lcd.vidtime = t;
}

uint8_t lcdinterruptfor(uint8_t state) { return state <= lcd_line153gap ? lcdinttable[state] : 0; }

} // namespace yub

namespace yub {

// ---------------------------------------------------------------------------------------------
// The OAM bug: in mode 2 the monochrome console's LCD reads OAM a row of 8 bytes per M-cycle; a
// CPU access to 0xFE00-0xFEFF then (also the increment unit's, see cpu.cpp) corrupts the row being
// read with bits of the row before it. Rows are in 16-bit words.

// The row the LCD reads at time t, or -1 outside mode 2: row 1 from the line's first M-cycle on,
// row 19 in the last M-cycle but one of mode 2 (blargg oam_bug 4-scanline_timing, 5-timing_bug,
// 6-timing_no_bug).
int tgb::oambugrow(uint32_t t) const {
    if (lcd.lcdstate == lcd_linestart) return lcd.LY < 144 ? 1 : -1;
    if (lcd.lcdstate != lcd_oamsearch) return -1;
    const int32_t left = lcd.vidtime - clockdiff(t, clock());
    const int32_t row = (40 - left) / 2;
    return row >= 1 && row < 20 ? int(row) : -1;
}

void tgb::oambug(toambug kind, uint32_t t) {
    const int row = oambugrow(t);
    if (row <= 0) return; // the first row (objects 0 and 1) is never corrupted
    const uint8_t* o = oam();
    auto word = [o](int r, int i) { return unsigned(o[r * 8 + i * 2] | o[r * 8 + i * 2 + 1] << 8); };
    auto setword = [this](int r, int i, unsigned v) {
        writeoam(unsigned(r * 8 + i * 2), uint8_t(v));
        writeoam(unsigned(r * 8 + i * 2 + 1), uint8_t(v >> 8));
    };
    auto copyrow = [&](int from, int to) {
        for (int i = 0; i < 4; ++i) setword(to, i, word(from, i));
    };
    if (kind == oambug_readidu) {
        // A read and an increment in one M-cycle: the row before is mixed from its neighbours and
        // copied over both of them, except near the ends of OAM; then the read's own corruption.
        if (row >= 4 && row < 19) {
            const unsigned a = word(row - 2, 0), b = word(row - 1, 0), c = word(row, 0), d = word(row - 1, 2);
            setword(row - 1, 0, (b & (a | c | d)) | (a & c & d));
            copyrow(row - 1, row - 2);
            copyrow(row - 1, row);
        }
        kind = oambug_read;
    }
    const unsigned a = word(row, 0), b = word(row - 1, 0), c = word(row - 1, 2);
    setword(row, 0, kind == oambug_write ? ((a ^ c) & (b ^ c)) ^ c : b | (a & c));
    for (int i = 1; i < 4; ++i) setword(row, i, word(row - 1, i));
}

void tgb::cpuidu(void* obj) {
    tgb* gb = static_cast<tgb*>(obj);
    if (gb->model.gbchw || !gb->sched.cpurunning || !(gb->lcd.LCDC & 0x80)) return;
    gb->oambug(oambug_write, gb->accessclock());
}

} // namespace yub
