// OAM DMA, GBC HBlank and general DMA, and the joypad register with its input timing.
#include "core/gb.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"
#include <cstring>

namespace yub {

// ---------------------------------------------------------------------------------------------
// OAM DMA: the copy itself is immediate; the busy period afterwards is what programs can observe.

void tgb::writedma(uint8_t v) {
    dma.DMA = v;
    uint8_t savedblock = lcd.oamblocked;
    lcd.oamblocked = 0;
    if (dma.oamdmaleft <= 0) std::memcpy(dma.oambefore.data(), oam(), dma.oambefore.size());
    const unsigned source = oamdmasource() << 8;
    for (unsigned i = 0; i < 160; ++i) writemem(uint16_t(0xFE00 + i), readmem(uint16_t(source + i)));
    lcd.oamblocked = savedblock;
    cpu.stopcpu = 1;
    dma.dmapending = 1;
    sched.eventpending |= ev_oamdmastart;
}

void tgb::oamdmastart() {
    uint16_t at = uint16_t(cpu.PC - 2);
    if (!sched.debugstep && at >= 0xFF80 && at <= 0xFFF7 && !cpu.IME && !cpu.IMA) {
        // The usual wait routine in HRAM: LDH (0x46),A; LD A,n; DEC A; JR NZ,-3.
        const uint8_t* h = hram() + (at - 0xFF80);
        bool routine = at + 7 <= 0xFFFF && h[0] == 0xE0 && h[1] == 0x46 && h[2] == 0x3E && h[3] >= 0x28 &&
                       h[4] == 0x3D && h[5] == 0x20 && h[6] == 0xFD;
        if (routine) {
            if (settings.WaitloopDetect) {
                int n = h[3];
                cpu.PC = uint16_t(cpu.PC + 5);
                cpu.A = 0;
                cpu.fz = 1, cpu.fn = 1, cpu.fh = 0;
                stall((n * 4 + 1) * speed.unitspercycle);
            }
            return;
        }
    }
    if (!settings.EmulateInaccVRAM) return;
    // A fresh transfer takes OAM one M-cycle after the end of the writing instruction (mooneye
    // oam_dma_start); a restarted one keeps it, the old transfer running on meanwhile.
    const bool running = dma.oamdmaleft > 0;
    dma.oamdmaleft = 161 * speed.unitspercycle;
    dma.oamdmaend = (clock() + uint32_t(dma.oamdmaleft)) & clockmask;
    dma.oamdmafrom = (clock() + uint32_t(running ? 0 : speed.unitspercycle)) & clockmask;
    sched.eventpending |= ev_oamdmabusy;
    mappages();
}

// ---------------------------------------------------------------------------------------------
// GBC DMA

void tgb::writehdma5(uint8_t v) {
    cpu.stopcpu = 1;
    if (!(v & 0x80) && !(dma.HDMA5 & 0x80)) {
        // Stopping an HBlank DMA: HDMA5 then reads bit 7 with the length just written, not the blocks
        // left (gbc-hw-tests hdma_start reads 0x80 after writing 0x00, 0x8F after 0x0F).
        dma.HDMA5 = uint8_t(0x80 | (v & 0x7F));
    } else if (v & 0x80) {
        dma.HDMA5 = v & 0x7F;
        if ((lcd.STAT & 3) == 0) hdmablock();
    } else {
        gdma(v);
    }
}

// From 0xE000 up the HDMA reads cartridge RAM at 0xA000 up, not the echo of WRAM (gbc-hw-tests
// hdma_valid_sources).
uint16_t tgb::hdmasource(uint16_t src) { return src >= 0xE000 ? uint16_t(src - 0x4000) : src; }

void tgb::hdmablock() {
    // A halted CPU lets the HBlanks pass without a block (gbc-hw-tests hdma_halt: HDMA5 reads the
    // same before and after a HALT from line 4 to VBlank).
    if (!model.gbcmode || (dma.HDMA5 & 0x80) || cpu.HALT) return;
    dma.hdmasrc &= 0xFFF0;
    dma.hdmadst = uint16_t((dma.hdmadst & 0x1FF0) | 0x8000);
    for (int i = 0; i < 16; ++i)
        writemem(uint16_t(dma.hdmadst + i), readmem(hdmasource(uint16_t(dma.hdmasrc + i))));
    dma.hdmasrc = uint16_t(dma.hdmasrc + 16);
    dma.hdmadst = uint16_t((dma.hdmadst + 16) & 0x1FF0);
    dma.HDMA5 = uint8_t(dma.HDMA5 - 1); // 0x00 - 1 gives 0xFF: done
    stall(speed.doublespeed ? 17 : 18);
}

void tgb::gdma(uint8_t v) {
    uint16_t src = dma.hdmasrc & 0xFFF0;
    uint16_t dst = dma.hdmadst & 0xFFF0;
    int n = ((v & 0x7F) + 1) * 16;
    // Copying from VRAM to VRAM: the bus returns what the DMA itself is driving.
    uint8_t fill = (src >= 0x8000 && src < 0xA000) ? 0x3E : 0x0F;
    int counter = 3;
    for (int i = 0; i < n; ++i) {
        dst = uint16_t((dst & 0x1FFF) | 0x8000);
        if (src >= 0x8000 && src < 0xA000) --counter;
        uint8_t b;
        if (counter >= 3)
            b = readmem(hdmasource(src));
        else if (counter >= 1)
            b = fill;
        else
            b = 0xFF;
        writemem(dst, b);
        ++src, ++dst;
    }
    dma.hdmasrc = src;
    dma.hdmadst = dst & 0x1FF0;
    dma.HDMA5 = 0xFF;
    // Two bytes an M-cycle at normal speed, one at double speed, and one M-cycle more to start, as
    // an HBlank block takes (gbc-hw-tests gdma_timing_fine).
    stall(n + speed.unitspercycle);
}

// ---------------------------------------------------------------------------------------------
// Joypad

void tgb::writep1(uint8_t v) {
    if (model.sgbmode) sgb->joypadwrite(v, joypad.P1);
    joypad.P1 = uint8_t((v & 0x30) | 0xC0 | (joypad.P1 & 0x0F));
    if (joypad.settletime == 0) joypad.settletime = -1;
    updatejoypad();
    sched.eventpending |= ev_settle;
    cpu.stopcpu = 1;
}

void tgb::updatejoypad() {
    uint8_t p = joypad.P1 | 0xCF;
    uint8_t d, b;
    if (model.sgbmode) {
        // The SGB's multi-player adapter: the selected pad, its number in the low bits while
        // neither row is selected.
        const int i = sgb->currentpad();
        d = i <= 3 ? joypad.keystate[size_t(i)] : 0;
        b = i <= 3 ? joypad.keystate[size_t(i + 4)] : 0;
        if ((p & 0x30) == 0x30) p &= uint8_t(~i);
    } else {
        d = joypad.keystate[0] | joypad.keystate[1];
        b = joypad.keystate[4];
    }
    if (!settings.JoyOpposite) {
        if ((d & 3) == 3) d &= ~3;
        if ((d & 12) == 12) d &= ~12;
    }
    uint8_t k = d | b;
    if (!(p & 0x10)) p &= uint8_t(~(k & 0x0F));
    if (!(p & 0x20)) p &= uint8_t(~(k >> 4));
    if (!model.gbchw && joypad.settletime != 0)
        joypad.P1 = uint8_t((p & 0xF0) | (p & joypad.P1 & 0x0F));
    else
        joypad.P1 = p;
    if (joypad.settletime == -1 || joypad.settletime > 2 * speed.unitspercycle) return;
    bool pressed = (joypad.P1 & 0x0F) != 0x0F;
    if (speed.STOP && pressed) {
        speed.STOP = 0;
        sound->stopchanged();
        cpu.HALT = 0;
        timer.divcountdown = 0;
        serialschedule();
        timer.timerdirty = 1;
        sched.eventpending |= ev_timerdirty;
    }
    setirqlines(pressed ? int_joypad : 0, int_joypad);
}

void tgb::joypadtimingcheck() {
    if (joypad.lyfirstifread == -1) {
        joypad.lyfirstifread = lcd.LY;
        return;
    }
    int diff = (int(lcd.LY) - joypad.lyfirstifread + 154) % 154;
    if (diff > 2) joypad.bounceswitch = settings.JoyRandom && !joypad.movieactive;
}

void tgb::setkey(int pad, int button, bool pressed) {
    if (pad == 1 && link->connected()) {
        link->sendjoypad(pad, button, pressed);
        return;
    }
    uint8_t bit = uint8_t(1 << button);
    if (bool(joypad.keystate[pad] & bit) == pressed) return;
    joypad.keystate[pad] = uint8_t(pressed ? joypad.keystate[pad] | bit : joypad.keystate[pad] & ~bit);
    updatejoypad();
}

void tgb::keyevent(int pad, int button, bool pressed) {
    if (joypad.movieactive) { // the movie owns the pads while it plays or records
        const uint8_t bit = uint8_t(1 << button);
        joypad.moviepads[size_t(pad & 3)] = uint8_t(pressed ? joypad.moviepads[size_t(pad & 3)] | bit
                                                            : joypad.moviepads[size_t(pad & 3)] & ~bit);
        return;
    }
    if (joypad.bounceswitch && joypad.bounce.pad < 0) {
        // Contacts bounce: the key flips an even number of times before it settles.
        bool selectstart = button >= 6;
        int count;
        if (selectstart)
            count = model.gbchw ? int(random(15)) + 10 : int(random(7)) + 5;
        else if (pressed)
            count = model.gbchw ? int(random(3)) : int(random(2));
        else
            count = model.gbchw ? int(random(6)) + 4 : int(random(2));
        joypad.bounce.pad = pad;
        joypad.bounce.button = button;
        joypad.bounce.state = pressed;
        joypad.bounce.time = (clock() + random(unitsperframe)) & clockmask;
        joypad.bounce.count = 2 * count;
        sched.eventpending |= ev_bounce;
        return;
    }
    setkey(pad, button, pressed);
}

void tgb::startmovie(std::unique_ptr<tgbmovie> m) {
    movie_ = std::move(m);
    joypad.movieactive = movie_ != nullptr;
    joypad.moviepads.fill(0);
}

void tgb::movieframe() {
    movie_->frame(joypad.moviepads);
    for (int pad = 0; pad < 4; ++pad)
        for (int button = 0; button < 8; ++button)
            setkey(pad, button, joypad.moviepads[size_t(pad)] >> button & 1);
}

void tgb::applybounce() {
    setkey(joypad.bounce.pad, joypad.bounce.button, joypad.bounce.state);
    if (joypad.bounce.count > 0) {
        joypad.bounce.state = !joypad.bounce.state;
        joypad.bounce.time = (clock() + random(110) + 5) & clockmask;
        joypad.bounce.count--;
    } else {
        joypad.bounce.pad = -1;
    }
}

} // namespace yub
