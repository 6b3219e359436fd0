// LCD controller timing: a 16-state machine driven by vidtime. It decides LY, the STAT mode and
// coincidence flag, the VBlank and STAT request lines, when VRAM, OAM and palette RAM are closed to
// the CPU, how long mode 3 lasts on each line, and when the renderer draws.
#include "core/gb.h"
#include "sound/gbsound.h"

namespace yub {

namespace {
// Units from the end of each state to the end of its line.
constexpr int32_t lineposition[17] = {0, 0, 226, 188, 186, 166, 100, 98, 0, 226, 216, 226, 0, 224, 0, 0, 188};
// Whether the STAT line's mode condition already holds in each state (saved with states).
constexpr uint8_t lcdinttable[17] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
} // namespace

int32_t tgb::frameposition() const {
    if (!(LCDC & 0x80)) return 0;
    int32_t f = lineposition[lcdstate];
    if (lcdstate == 6 || lcdstate == 7) f -= spriteduration;
    if (lcdstate == 2 || lcdstate == 9 || lcdstate == 11) f += 2 - unitspercycle;
    int32_t remaining = f + vidtime + steptime;
    if (lcdstate == 14) return unitsperframe - remaining;
    return (LY + 1) * unitsperline - remaining;
}

void tgb::setlcdmode(int mode) {
    STAT = (STAT & ~3u) | uint32_t(mode);
    if (mode != 1) setirqlines(0, 1);
    updatestat();
}

void tgb::updatestat() {
    if (!(LCDC & 0x80)) {
        setirqlines(0, 2);
        return;
    }
    uint32_t r = 0;
    const uint32_t mode = STAT & 3;
    if (LY == LYC && lcdstate != 9 && lcdstate != 2) {
        STAT |= 4;
        if (STATwritten & 0x40) {
            if (!(ilines & 2)) irqextracheck(2);
            r = 2;
        }
    } else {
        STAT &= ~4u;
    }
    if (mode == 0 && lcdstate != 15 && lcdstate != 16 && (STATwritten & 0x08)) r = 2;
    if (mode == 1 && (STATwritten & 0x10)) r = 2;
    if (mode == 1 && LY == 144 && (STATwritten & 0x20)) r = 2;
    // The OAM-search source fires as mode 2 begins; enabling it later in mode 2 requests nothing
    // (gbmicrotest oam_int_*, lcdon_to_oam_int_*).
    if ((mode == 2 || lcdstate == 2) && (STATwritten & 0x20) && !statwriting) r = 2;
    if (delayedlcdint && r == 2) return;
    setirqlines(r, 2);
}

void tgb::updatevidaccess() {
    if (settings.EmulateInaccVRAM) {
        const bool mode3 = lcdstate == 5 || lcdstate == 6;
        vidinacc = mode3;
        vramreadblocked = mode3 || (lcdstate == 4 && !gbchw);
        oamblocked = lcdstate == 2 || lcdstate == 3 || lcdstate == 4 || vramreadblocked;
        palblocked = mode3;
    } else {
        vidinacc = vramreadblocked = oamblocked = palblocked = 0;
    }
    const uint8_t wanthandler = vramreadblocked || vidinacc;
    if (wanthandler != vrampageshandled && !haltbugarmed && !(oamdmaleft > 0 && DMA >= 0x80 && DMA <= 0x9F)) {
        mapvram();
        mapwram();
    }
}

// The mode-3 extension of line LY in units, from the sprites and the window, cached per line.
void tgb::linepenalty() {
    const int L = LY;
    if (!spritedurdirty[L + 16]) {
        spriteduration = spriteduration_cache[L + 16];
        return;
    }
    int e = 0, next = 144, w = 255;
    const int scx = draw->SCX & 7;
    if ((LCDC & 1) || gbcmode) {
        e = scx;
        if (LCDC & 0x20) {
            if (draw->WY <= L) {
                w = draw->WX - 7;
                if (w < 159) e += 6; // also at WX = 0 (gbmicrotest win0_b)
            } else if (draw->WX < 167 && L < draw->WY && draw->WY < next) {
                next = draw->WY;
            }
        }
    }
    if ((LCDC & 2) || gbchw) {
        bool y17 = false;
        int count = 0;
        bool charged[32] = {};
        const uint8_t* o = oam();
        for (int i = 0; i < 40; ++i) {
            int y = o[i * 4] - 16, x = o[i * 4 + 1] - 8;
            if (y == 1) y17 = true;
            if (x < -8 || x >= 160) continue;
            if (y > L && y < next) next = y;
            if (y + spriteheight > L && y + spriteheight < next) next = y + spriteheight;
            if (y <= L && L < y + spriteheight && count < 10) {
                ++count;
                int p = x >= w ? x - w : scx + x;
                int col = p / 8 + 1; // p / 8 rounds toward zero; -8 lands in column -1
                if ((p & 7) <= 4 && !charged[col]) {
                    charged[col] = true;
                    e += 5 - (p & 7);
                }
            }
        }
        e += 6 * count;
        if (!gbchw && y17 && (count == 5 || count == 6)) e += 4;
    }
    // The CPU sees mode 3 end in whole M-cycles, a dot early: 3 extra dots already cost one more
    // (gbmicrotest hblank_int_scx3, hblank_int_scx7).
    int32_t units = doublespeed ? (e + 1) / 2 : ((e + 1) / 4) * 2;
    for (int l = L; l < next; ++l) {
        spriteduration_cache[l + 16] = units;
        spritedurdirty[l + 16] = 0;
    }
    spriteduration = units;
}

void tgb::lineend() {
    const int32_t g = unitspercycle;
    vidtime += g;
    ++LY;
    if ((STAT & 0x48) == 0x48 && (STAT & 3) == 0 && LY == LYC) setirqlines(0, 2);
    if ((STAT & 0x20) && (gbchw || !cpu.HALT)) setirqlines(2, 2);
    delayedlcdint = 1;
    if (LY == 144) {
        lcdstate = 9;
        if (STOP) draw->blank();
        draw->frameend();
        updatestat();
    } else {
        lcdstate = 2;
        updatestat();
        updatevidaccess();
    }
}

// One step of the state machine: the action of the state that just ended. Returns true when the
// frame ends with this step.
bool tgb::lcdstep() {
    const int32_t g = unitspercycle;
    const int32_t ds4 = 4 * doublespeed;
    switch (lcdstate) {
        case 1: { // LCD off
            if (lcdoffphase == 0) {
                lcdoffphase = 1;
                vidtime += 600;
            } else {
                vidtime += 3512;
                if (lcdoffphase == 1) {
                    lcdoffphase = 2;
                    draw->blank();
                }
            }
            if (((clock() - framestart) & clockmask) > uint32_t(unitsperframe)) {
                draw->blank();
                return true;
            }
            return false;
        }
        case 2:
            delayedlcdint = 0;
            lcdstate = 3;
            vidtime += 38;
            setlcdmode(2);
            return false;
        case 3:
            lcdstate = 4;
            vidtime += 2;
            updatevidaccess();
            linewritecount = 0;
            stampoffset = 186 - 98 - ds4;
            return false;
        case 4:
            linepenalty();
            lcdstate = 5;
            vidtime += 20;
            updatevidaccess();
            setlcdmode(3);
            stampoffset = 166 - 98 - ds4;
            return false;
        case 5:
            lcdstate = 6;
            vidtime += 66 + spriteduration;
            draw->linestart(LY);
            stampoffset = 100 - spriteduration - 98 - ds4;
            return false;
        case 6:
            lcdstate = 7;
            vidtime += g;
            updatevidaccess();
            delayedlcdint = !gbchw && cpu.HALT;
            irqextracheck(2);
            setlcdmode(0);
            stampoffset = 98 - spriteduration - 98 - ds4;
            draw->writecount = linewritecount;
            draw->drawline(LY);
            linewritecount = 0;
            return false;
        case 7:
            lcdstate = 8;
            vidtime += 102 - 2 * g - spriteduration;
            hdmablock();
            if (delayedlcdint) {
                delayedlcdint = 0;
                updatestat();
            }
            return false;
        case 8: lineend(); return false;
        case 9:
            lcdstate = 10;
            vidtime += 12 - g;
            delayedlcdint = 0;
            irqextracheck(1);
            setirqlines(1, 1);
            setlcdmode(1);
            return false;
        case 10:
            lcdstate = 12;
            vidtime += 216;
            inputpoll = 1;
            return true;
        case 11:
            lcdstate = 12;
            vidtime += 228 - g;
            delayedlcdint = 0;
            updatestat();
            return false;
        case 12:
            ++LY;
            if (LY == 153) {
                lcdstate = 13;
                vidtime += 4;
            } else {
                lcdstate = 11;
                vidtime += g;
                delayedlcdint = 1;
            }
            updatestat();
            return false;
        case 13:
            lcdstate = 14;
            vidtime += 224;
            LY = 0;
            updatestat();
            return false;
        case 14:
            lcdstate = 2;
            vidtime += g;
            updatevidaccess();
            draw->skip = !drawnextframe;
            draw->framebegin();
            return false;
        case 15:
            lcdstate = 16;
            vidtime = gbchw ? 40 : 38;
            return false;
        case 16: {
            if (gbchw) vidtime -= 2;
            // The first line after switching on has no OAM search, but the fine scroll still delays
            // the end of mode 3: rounded up to whole M-cycles for a running CPU, as on other lines
            // for a halted one, whose mode-0 interrupt comes a cycle later anyway (gbmicrotest
            // int_hblank_nops_scx*, int_hblank_incs_scx*, int_hblank_halt_scx*).
            const int e = ((LCDC & 1) || gbcmode) ? draw->SCX & 7 : 0;
            const int round = (!gbchw && cpu.HALT) ? 1 : 3;
            spriteduration = doublespeed ? (e + 1) / 2 : ((e + round) / 4) * 2;
            lcdstate = 5;
            vidtime += 20;
            updatevidaccess();
            setlcdmode(3);
            stampoffset = 166 - 98 - ds4;
            return false;
        }
        default: // not derived yet: treat as the LCD-off tick so time still moves
            lcdstate = (LCDC & 0x80) ? 2 : 1;
            if (vidtime < 1) vidtime += g;
            return false;
    }
}

void tgb::writelcdc(uint8_t v) {
    const uint32_t o = LCDC;
    if (v & 0x80) logwrite(0xFF40, o, v);
    if ((o ^ v) & 0xA7) markspritecachedirty();
    if ((o ^ v) & 4) spriteheight = (v & 4) ? 16 : 8;
    LCDC = v;
    draw->LCDC = v;
    if ((o ^ v) & 0x80) {
        drawnextframe = 1;
        LY = 0;
        if (!(v & 0x80)) {
            lcdstate = 1;
            vidtime = 0;
            lcdoffphase = 0;
            setlcdmode(0);
        } else {
            lcdstate = 15;
            vidtime = 0;
            setlcdmode(0);
        }
        updatevidaccess();
    }
    cpu.stopcpu = 1;
}

void tgb::writestat(uint8_t v) {
    STAT = (v & 0x78u) | (STAT & 7) | 0x80;
    // On the monochrome hardware a STAT write briefly enables every source: in HBlank or VBlank that
    // requests an interrupt when the line was low.
    // So does LY = LYC, in any mode. The first line after switching on shows mode 0 without being an
    // HBlank, so only LY = LYC counts there (gbmicrotest lyc1_int_*, stat_write_glitch_l0_a, _l154_a).
    const bool firstline = lcdstate == 15 || lcdstate == 16;
    if (!gbchw && (LCDC & 0x80) && ((!(STAT & 2) && !firstline) || (STAT & 4))) setirqlines(2, 2);
    STATwritten = v;
    statwriting = true;
    updatestat();
    statwriting = false;
    cpu.stopcpu = 1;
}

void tgb::derivelcdstate() {
    const int32_t g = unitspercycle;
    const uint32_t m = STAT & 3;
    if (!(LCDC & 0x80)) {
        lcdstate = 1;
        if (lcdpos != -1) vidtime = 0;
        return;
    }
    if (lcdpos == -1) {
        switch (m) {
            case 0: lcdstate = 8; break;
            case 1:
                if (LY == 144 && !(ilines & 1))
                    lcdstate = 9;
                else if (LY == 0)
                    lcdstate = 14;
                else if (LY == 153)
                    lcdstate = 13;
                else
                    lcdstate = delayedlcdint ? 11 : 12;
                break;
            case 2: lcdstate = delayedlcdint ? 2 : 3; break;
            default: lcdstate = vidstatus ? 6 : 5; break;
        }
        return;
    }
    int32_t pos = doublespeed ? lcdpos : (lcdpos & ~1);
    const int line = pos / 228, e = pos % 228, b = (228 - e) % 228;
    uint8_t s = 0;
    int32_t t = 0;
    if (pos <= 39 && m == 0)
        s = 16, t = 40 - e;
    else if (line == 144) {
        if (e < g)
            s = 9, t = g - e;
        else if (e > 11)
            s = 12, t = b;
        else
            s = 10, t = 12 - e;
    } else if (line > 152) {
        if (e > 3)
            s = 14, t = b;
        else
            s = 13, t = 4 - e;
    } else if (line > 144) {
        if (e < g)
            s = 11, t = g - e;
        else
            s = 12, t = b;
    } else if (b == 0) {
        s = 2, t = g;
    } else {
        for (uint8_t st = 2; st <= 8; ++st) {
            int32_t f = lineposition[st];
            if (st == 6 || st == 7) f -= spriteduration;
            if (st == 2) f += 2 - g;
            if (b - 1 >= f) {
                s = st, t = b - f;
                break;
            }
        }
    }
    if (m == 0 && s == 3) s = 8, t = vidtime;
    if (m == 2 && (s == 2 || s == 8)) s = 3, t = 40;
    if (m == 3 && (s == 7 || s == 8)) s = 6;
    if (m == 0 && s == 6) s = 8, t = b;
    if (m == 2 && s == 3 && lcdint == 0) s = 2, t = 2;
    if (m == 0 && s == 8 && lcdint == 1) s = 7, t = 2;
    if (m == 0 && s == 7 && lcdint == 0) s = 8, t = b;
    if (m == 1 && s == 12 && lcdint == 0) s = 11, t = 2;
    if (m == 1 && s == 11 && lcdint == 1) s = 12, t = b;
    lcdstate = s;
    vidtime = t;
}

uint8_t lcdinterruptfor(uint8_t state) { return state <= 16 ? lcdinttable[state] : 0; }

} // namespace yub
