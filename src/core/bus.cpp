// The memory bus: page table, reads and writes by page, and the I/O register dispatch.
#include "cart/cart.h"
#include "core/gb.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"
#include <algorithm>

namespace yub {

// ---------------------------------------------------------------------------------------------
// Page table

void tgb::mapvram() { mapvram(lcd.vramreadblocked || lcd.vidinacc); }

void tgb::mapvram(bool blocked) {
    if (blocked) {
        pages[0x8] = {nullptr, &vramblockedhandler, this};
        pages[0x9] = {nullptr, &vramblockedhandler, this};
        lcd.vrampageshandled = 1;
    } else {
        pages[0x8] = {banks.vrambankptr, nullptr, nullptr};
        pages[0x9] = {banks.vrambankptr + 0x1000, nullptr, nullptr};
        lcd.vrampageshandled = 0;
    }
}

void tgb::mapwram() { pages[0xD] = {banks.wrambankptr, nullptr, nullptr}; }

void tgb::mappages() {
    ++sched.changecount;
    cpu.waitloop_seen = 0; // what the CPU fetches and reads may have changed
    cart_->pages = &pages;
    cart_->refreshmap();
    mapvram();
    mapwram();
    pages[0xC] = {wram(), nullptr, nullptr};
    pages[0xE] = {wram(), nullptr, nullptr};
    pages[0xF] = {nullptr, &readhighhandler, this};
    mapbootrom(banks.bootromsize != 0);
    // The monochrome console's CPU cannot write to the bus a transfer holds.
    cpu.write = dma.oamdmaleft > 0 && !model.gbchw ? &dmaconflictwrite : &cpuwrite;
    if (dma.oamdmaleft > 0) {
        // While OAM DMA occupies a bus, the CPU sees what the DMA drives on it instead.
        auto conflict = [this](int p) { pages[p] = {nullptr, &dmaconflicthandler, this}; };
        const unsigned source = oamdmasource();
        if (source >= 0x80 && source <= 0x9F) {
            conflict(0x8), conflict(0x9);
        } else if (model.gbchw) {
            // From the cartridge bus the WRAM pages change too (see dmaconflicthandler).
            for (int p = 0xC; p <= 0xF; ++p) conflict(p);
            if (source < 0xC0) {
                for (int p = 0; p < 8; ++p) conflict(p);
                conflict(0xA), conflict(0xB);
            }
        } else {
            for (int p = 0; p < 16; ++p)
                if (p != 0x8 && p != 0x9) conflict(p);
        }
    }
}

uint8_t tgb::readhighhandler(void* obj, uint16_t address) {
    tgb* gb = static_cast<tgb*>(obj);
    if ((address >> 8) == 0xFE && gb->lcd.oamblocked && !gb->model.gbchw && gb->sched.cpurunning) {
        // A CPU read of OAM while the LCD scans it corrupts a row; LD A,(HL+) and LD A,(HL-) and
        // pops increment in the same M-cycle (blargg oam_bug 2-causes, 8-instr_effect).
        const uint8_t op = uint8_t(gb->cpu.lastopc);
        const bool idu =
            op == 0x2A || op == 0x3A || address == gb->cpu.SP || address == uint16_t(gb->cpu.SP + 1);
        gb->oambug(idu ? oambug_readidu : oambug_read, gb->accesstime(address, false));
    }
    return gb->readhigh(address);
}

// LDH and LD (C) straight to the I/O page, as readmem and writemem would reach it; a hook in the
// page (the HALT bug, an OAM DMA conflict) still gets the read.
uint8_t tgb::cpureadff(void* obj, uint16_t address) {
    tgb* gb = static_cast<tgb*>(obj);
    if (gb->pages[15].read != &readhighhandler) return gb->readmem(address);
    return gb->readhigh(address);
}

void tgb::cpuwriteff(void* obj, uint16_t address, uint8_t value) {
    tgb* gb = static_cast<tgb*>(obj);
    ++gb->sched.changecount;
    gb->writehigh(address, value);
}

uint8_t tgb::vramblockedhandler(void* obj, uint16_t address) {
    tgb* gb = static_cast<tgb*>(obj);
    if (gb->lcd.vramreadblocked) return 0xFF;
    return gb->banks.vrambankptr[address & 0x1FFF];
}

// The M-cycle within the running instruction at which its access to address falls. Opcode and
// operand fetches and stack accesses are not timed by the CPU core; their cycles come from the
// instruction (mooneye *_timing programs observe them through OAM DMA).
int32_t tgb::untimedcycle(uint16_t address, bool write) const {
    const uint16_t fromop = uint16_t(address - cpu.opcodepc);
    if (!write && fromop <= 2 && address == cpu.PC) return fromop; // opcode or operand fetch
    const uint32_t op = cpu.lastopc;
    const bool hi = address == uint16_t(cpu.SP + 1);
    if (!write && (address == cpu.SP || hi)) {
        // Pops read the low byte first; after RET cc's condition cycle.
        int first = -1;
        if ((op & 0xCF) == 0xC1 || op == 0xC9 || op == 0xD9)
            first = 1;
        else if ((op & 0xE7) == 0xC0)
            first = 2;
        if (first >= 0) return first + (hi ? 1 : 0);
    }
    if (write && (address == cpu.SP || hi)) {
        // Pushes write the high byte first, then the low byte.
        int first = -1;
        if ((op & 0xCF) == 0xC5 || (op & 0xC7) == 0xC7)
            first = 2;
        else if (op == 0xCD || (op & 0xE7) == 0xC4)
            first = 4;
        if (first >= 0) return first + (hi ? 0 : 1);
    }
    return -1;
}

uint32_t tgb::accesstime(uint16_t address, bool write) const {
    if (!sched.cpurunning) return clock();
    const int32_t cycle = untimedcycle(address, write);
    if (cycle < 0) return accessclock();
    // The run began at the instruction's start, or for a resumed instruction at its access cycle.
    // Stepping runs one instruction per call, so the same holds there.
    const int32_t pos =
        cpu.resumecycle ? cycle - int32_t(cpu.resumecycle) : sched.budgetgiven - cpu.budget + cycle;
    return (clock() + uint32_t(pos * speed.unitspercycle)) & clockmask;
}

uint8_t tgb::dmaconflicthandler(void* obj, uint16_t address) {
    tgb* gb = static_cast<tgb*>(obj);
    const uint32_t t = gb->accesstime(address, false);
    // An access at or after the end of the transfer already sees the free bus.
    if (clockdiff(gb->dma.oamdmaend, t) <= 0) {
        gb->dma.oamdmaleft = 0;
        gb->dma.oamdmaend = 0;
        gb->mappages();
        gb->eventcheck();
        return pageread(gb->pages, address);
    }
    if (address >= 0xFF00) return gb->readhigh(address);
    if (address >= 0xFE00) return 0xFF; // OAM itself is the DMA's target
    const unsigned source = gb->oamdmasource();
    const bool vramsource = source >= 0x80 && source <= 0x9F;
    if (gb->model.gbchw && !vramsource && source < 0xC0 && address >= 0xC000) {
        // A transfer on the cartridge bus drives address bit 12 for WRAM as well: the CPU's WRAM
        // reads take that bit from the DMA's address, so 0xC000-0xDFFF and the echo area read
        // bank 0 or the switched bank by the source page (gbc-hw-tests dma_valid_sources).
        return (source & 0x10) ? gb->banks.wrambankptr[address & 0xFFF] : gb->wram()[address & 0xFFF];
    }
    return gb->oamdmabyte(t);
}

// A write of the monochrome console's CPU during an OAM DMA: lost when it goes to the bus the
// transfer holds, the VRAM bus for a transfer from VRAM and the external bus (cartridge, WRAM, its
// echo) for any other (gbc-hw-tests dma_timing: the result stored in cartridge RAM while the transfer
// from WRAM still runs is not there).
void tgb::dmaconflictwrite(void* obj, uint16_t address, uint8_t value) {
    tgb* gb = static_cast<tgb*>(obj);
    if (address < 0xFE00) {
        const uint32_t t = gb->accesstime(address, true);
        if (clockdiff(gb->dma.oamdmaend, t) > 0) {
            const unsigned source = gb->oamdmasource();
            const bool vrambus = address >= 0x8000 && address < 0xA000;
            if (vrambus == (source >= 0x80 && source <= 0x9F)) return;
        }
    }
    gb->writemem(address, value);
}

// The byte the OAM DMA drives on the bus at time t: the source byte it is copying then, which is
// the one it wrote to OAM (gbc-hw-tests dma_timing reads 0x97-0x9F from WRAM during a transfer
// from 0xC000 filled with 0, 1, 2...).
unsigned tgb::oamdmaindex(uint32_t t) const {
    const int32_t upc = speed.unitspercycle;
    const int32_t index = clockdiff(t, (dma.oamdmaend - uint32_t(160 * upc)) & clockmask) / upc;
    return unsigned(std::clamp(index, 0, 159));
}

uint8_t tgb::oamdmabyte(uint32_t t) const { return oam()[oamdmaindex(t)]; }

uint8_t tgb::bootromhandler(void* obj, uint16_t address) {
    tgb* gb = static_cast<tgb*>(obj);
    if (gb->banks.bootromsize > 256 && address >= 0x200 && address < gb->banks.bootromsize + 256)
        return gb->bootrom[address - 256];
    if (address >= 0x100) return gb->cart_->readrom(address);
    return gb->bootrom[address];
}

void tgb::mapbootrom(bool on) {
    if (on) {
        banks.bootromsize = model.gbcmode ? 2048 : 256;
        bootrom.resize(banks.bootromsize, 0);
        cart_->mapfixed();
        pages[0] = {nullptr, &bootromhandler, this};
    } else {
        banks.bootromsize = 0;
        cart_->mapfixed();
    }
}

// The HALT bug: the fetch after HALT does not advance PC. Every page is routed through a one-shot
// handler that puts the table back and undoes the increment of that one fetch.
uint8_t tgb::haltbughandler(void* obj, uint16_t address) {
    tgb* gb = static_cast<tgb*>(obj);
    gb->haltbugarmed = false;
    gb->mappages();
    uint8_t value = pageread(gb->pages, address);
    if (!gb->sched.cpurunning) {
        gb->cpuhaltbug(gb); // a read from outside the CPU: wait for the real fetch
    } else if (address == gb->cpu.PC) {
        gb->cpu.PC--;
        gb->cpu.cpuquirk = 0;
    }
    return value;
}

void tgb::cpuhaltbug(void* obj) {
    tgb* gb = static_cast<tgb*>(obj);
    gb->haltbugarmed = true;
    for (auto& e : gb->pages) e = {nullptr, &haltbughandler, gb};
}

// ---------------------------------------------------------------------------------------------
// Reads and writes

void tgb::writemem(uint16_t address, uint8_t value) {
    ++sched.changecount;
    switch (address >> 12) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x3:
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7: cart_->writerom(address, value); break;
        case 0x8:
        case 0x9: {
            if (lcd.vidinacc) break;
            uint8_t& b = banks.vrambankptr[address & 0x1FFF];
            if (b != value) {
                b = value;
                draw->vramwrite(banks.VBK, address & 0x1FFF);
                if (vramwatch) vramwatch(vramwatchobj, banks.VBK, address & 0x1FFF);
            }
            break;
        }
        case 0xA:
        case 0xB: cart_->writeram(address, value); break;
        case 0xC:
        case 0xE: wram()[address & 0xFFF] = value; break;
        case 0xD: banks.wrambankptr[address & 0xFFF] = value; break;
        default: writehigh(address, value); break;
    }
}

uint8_t tgb::debugread(uint16_t address) {
    // Side-effect-free view: the pages as mapped, and the plain register values for I/O.
    const tpageentry& e = pages[address >> 12];
    if (e.ptr) return e.ptr[address & 0xFFF];
    if (address >= 0xFF00 && address < 0xFF80) {
        switch (address & 0xFF) {
            case 0x00: return joypad.P1 | 0xC0;
            case 0x0F: return irq.IF | 0xE0;
            case 0x04: return uint8_t(divideraccess() >> (7 - speed.doublespeed));
            case 0x05: return readtima();
            case 0x51: return model.gbcmode ? uint8_t(dma.hdmasrc >> 8) : 0xFF;
            case 0x52: return model.gbcmode ? uint8_t(dma.hdmasrc) : 0xFF;
            case 0x53: return model.gbcmode ? uint8_t(dma.hdmadst >> 8) : 0xFF;
            case 0x54: return model.gbcmode ? uint8_t(dma.hdmadst) : 0xFF;
            default: break;
        }
    }
    if (address < 0xF000 || haltbugarmed || e.read == &dmaconflicthandler) {
        // Below the high page, and through the temporary handlers, the memory behind the handler:
        // the high page's register view below would show unrelated bytes (disabled cartridge RAM
        // read as high RAM).
        if (address < 0x8000 || (address >= 0xA000 && address < 0xC000)) {
            if (banks.bootromsize && address < 0x1000) return bootromhandler(this, address);
            return address < 0x8000 ? cart_->readrom(address) : cart_->readram(address);
        }
        if (address < 0xA000) return lcd.vramreadblocked ? 0xFF : banks.vrambankptr[address & 0x1FFF];
        if (address < 0xD000 || (address >= 0xE000 && address < 0xF000)) return wram()[address & 0xFFF];
        if (address < 0xE000) return banks.wrambankptr[address & 0xFFF];
    }
    return readhigh(address);
}

uint8_t tgb::readhigh(uint16_t address) {
    switch (iomap[address & 0xFFF]) {
        case io_echo: return banks.wrambankptr[address & 0xFFF];
        case io_oam:
            // OAM belongs to the DMA while it copies, whatever bus the source is on (mooneye
            // call_timing, which fetches an operand from 0xFE00 as the transfer ends).
            if (dma.oamdmaleft > 0) {
                const uint32_t t = accesstime(address, false);
                if (oamdmaowns(t)) return 0xFF;
                // In the M-cycle before a fresh transfer takes OAM, it still holds the old bytes
                // (the copy here is done at once, at the register write).
                if (clockdiff(t, dma.oamdmafrom) < 0 && clockdiff(dma.oamdmaend, t) > 0)
                    return lcd.oamblocked ? 0xFF : dma.oambefore[address & 0xFF];
            }
            return lcd.oamblocked ? 0xFF : oam()[address & 0xFF];
        case io_unusable:
            if (lcd.oamblocked) return 0xFF;
            if (model.gbchw) return feaarea()[(address & 7) + 8 * ((address - 0xFEA0) >> 5)];
            return 0x00;
        case io_hram: return hram()[address - 0xFF80];
        case io_ie: return irq.IE;
        case io_reg: return readio(address);
        default: return 0xFF;
    }
}

void tgb::writehigh(uint16_t address, uint8_t value) {
    switch (iomap[address & 0xFFF]) {
        case io_echo: banks.wrambankptr[address & 0xFFF] = value; break;
        case io_oam:
            if (lcd.oamblocked && !model.gbchw && sched.cpurunning)
                oambug(oambug_write, accesstime(address, true));
            // OAM belongs to the DMA while it copies (mooneye *_timing through pushes into OAM); a
            // write in the M-cycle before would be overwritten by the copy, done here already.
            if (dma.oamdmaleft > 0 && clockdiff(dma.oamdmaend, accesstime(address, true)) > 0) break;
            if (!lcd.oamblocked || oamwriteopen()) writeoam(address & 0xFF, value);
            break;
        case io_unusable:
            if (lcd.oamblocked && !model.gbchw && sched.cpurunning)
                oambug(oambug_write, accesstime(address, true));
            if (model.gbchw && !lcd.oamblocked)
                feaarea()[(address & 7) + 8 * ((address - 0xFEA0) >> 5)] = value;
            break;
        case io_hram: hram()[address - 0xFF80] = value; break;
        case io_ie:
            // All eight bits hold what was written; only the low five enable interrupts (mooneye
            // unused_hwio-GS).
            irq.IE = value;
            if (value & 0x10) joypad.bounceswitch = settings.JoyRandom && !joypad.movieactive;
            cpu.stopcpu = 1;
            break;
        case io_reg: writeio(address, value); break;
        default: break;
    }
}

void tgb::marksprite(int y) {
    int line = y - 16;
    if (line >= 144) return;
    auto mark = [this](int from) {
        for (int l = from; l < from + 8; ++l)
            if (l >= -16 && l < 160) lcd.spritedurdirty[l + 16] = 1;
    };
    mark(line);
    mark(line + (lcd.spriteheight & ~3) - 8);
}

void tgb::markspritecachedirty() { lcd.spritedurdirty.fill(1); }

void tgb::writeoam(unsigned offset, uint8_t value) {
    uint8_t& b = oam()[offset];
    if (b == value) return;
    if ((offset & 3) == 0) marksprite(b);
    b = value;
    if ((offset & 2) == 0) marksprite(oam()[offset & ~3u]);
    draw->oamwrite(int(offset));
}

// A register the renderer reads during pixel transfer: the write goes into the line's log, and the
// CPU returns after the instruction so that the write is stamped with its time.
void tgb::writelogged(uint16_t address, uint8_t& reg, uint8_t value) {
    logwrite(address, reg, value);
    reg = value;
    cpu.stopcpu = 1;
}

// The same for the registers that mattered only within pixel transfer: outside it the CPU runs on
// (programs write them in busy loops), and a write there is not logged anyway.
void tgb::writeloggedintransfer(uint16_t address, uint8_t& reg, uint8_t value) {
    if (lcd.lcdstate == lcd_oamsearchend || lcd.lcdstate == lcd_transfer || lcd.lcdstate == lcd_transferrest)
        return writelogged(address, reg, value);
    reg = value;
}

void tgb::logwrite(uint16_t address, uint32_t oldvalue, uint32_t newvalue) {
    if (lcd.linewritecount >= 24) return;
    lcd.linewritelog[lcd.linewritecount] = {address, oldvalue, 0, newvalue};
    lcd.stamppending = 1;
}

uint8_t tgb::readio(uint16_t address) {
    const uint8_t reg = address & 0xFF;
    if (reg >= 0x10 && reg <= 0x26) return sound->readreg(reg);
    if (reg >= 0x30 && reg <= 0x3F) return sound->readwave(reg - 0x30);
    switch (reg) {
        case 0x00: joypadtimingcheck(); return joypad.P1 | 0xC0;
        case 0x01: return serial.SB;
        case 0x02: return serial.SC | (model.gbcmode ? 0x7C : 0x7E);
        case 0x04: return uint8_t(divideraccess() >> (7 - speed.doublespeed));
        case 0x05: return readtima();
        case 0x06: return timer.TMA;
        case 0x07: return timer.TAC | 0xF8;
        case 0x0F:
            if (!cpu.inhaltcheck && !(irq.IF & int_joypad)) joypadtimingcheck();
            return irq.IF | 0xE0;
        case 0x40: return uint8_t(lcd.LCDC);
        case 0x41:
            // Where line 144 begins, the colour console keeps line 143's coincidence flag until mode
            // 1 shows: no M-cycle reads mode 0 without it (gbc-hw-tests vbl_irq_delay_timer_*).
            if (lcd.lcdstate == lcd_vblankstart && model.gbchw && lcd.LYC == 143)
                return uint8_t(lcd.STAT | 4);
            return uint8_t(lcd.STAT);
        case 0x42: return lcd.SCY;
        case 0x43: return lcd.SCX;
        case 0x44: return lcd.LY;
        case 0x45: return uint8_t(lcd.LYC);
        case 0x46: return dma.DMA;
        case 0x47: return lcd.BGP;
        case 0x48: return lcd.OBP0;
        case 0x49: return lcd.OBP1;
        case 0x4A: return lcd.WY;
        case 0x4B: return lcd.WX;
        case 0x4D: return model.gbcmode ? uint8_t(speed.key1prepare | speed.doublespeed << 7 | 0x7E) : 0xFF;
        case 0x4F: return model.gbchw ? banks.VBK | 0xFE : 0xFF;
        case 0x50: return 0xFF;
        // HDMA1-HDMA4 are write-only: they read 0xFF, also while a transfer runs (gbc-hw-tests
        // hdma_start_test2); the debugger's view still shows them.
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x54: return 0xFF;
        case 0x55: return model.gbcmode ? dma.HDMA5 : 0xFF;
        case 0x56: return model.gbcmode ? serial.RP | 0x3E : 0xFF;
        case 0x68: return model.gbchw ? lcd.BCPS | 0x40 : 0xFF;
        case 0x69: return model.gbcmode && !lcd.vramreadblocked ? palram[lcd.BCPS & 0x3F] : 0xFF;
        case 0x6A: return model.gbchw ? lcd.OCPS | 0x40 : 0xFF;
        case 0x6B: return model.gbcmode && !lcd.vramreadblocked ? palram[64 + (lcd.OCPS & 0x3F)] : 0xFF;
        case 0x6C: return model.gbcmode ? 0xFE : 0xFF;
        case 0x70: return model.gbcmode ? banks.SVBK | 0xF8 : 0xFF;
        case 0x72:
        case 0x73: return model.gbchw ? spareregs[reg - 0x72] : 0xFF;
        case 0x76:
        case 0x77: return model.gbchw ? sound->readpcm(reg) : 0xFF;
        case 0x74: return model.gbcmode ? spareregs[2] : 0xFF;
        case 0x75: return model.gbchw ? spareregs[3] | 0x8F : 0xFF;
        default: return 0xFF;
    }
}

void tgb::writeio(uint16_t address, uint8_t value) {
    const uint8_t reg = address & 0xFF;
    if (reg >= 0x10 && reg <= 0x26) return sound->writereg(reg, value);
    if (reg >= 0x30 && reg <= 0x3F) return sound->writewave(reg - 0x30, value);
    switch (reg) {
        case 0x00: writep1(value); break;
        case 0x01: serial.SB = value; break;
        case 0x02: writesc(value); break;
        case 0x04: writediv(); break;
        case 0x05: writetima(value); break;
        case 0x06: writetma(value); break;
        case 0x07: writetac(value); break;
        case 0x0F:
            irq.IF = value & int_all;
            cpu.stopcpu = 1;
            break;
        case 0x40: writelcdc(value); break;
        case 0x41: writestat(value); break;
        case 0x42: writelogged(address, lcd.SCY, value); break;
        case 0x43:
            if ((lcd.SCX - value) & 7) markspritecachedirty();
            writelogged(address, lcd.SCX, value);
            break;
        case 0x45:
            lcd.LYC = value;
            updatestat();
            cpu.stopcpu = 1;
            break;
        case 0x46: writedma(value); break;
        case 0x47: writelogged(address, lcd.BGP, value); break;
        // The object palettes and the window's place are read dot by dot during pixel transfer:
        // their writes are logged and stamped like those of the BG registers.
        case 0x48: writeloggedintransfer(address, lcd.OBP0, value); break;
        case 0x49: writeloggedintransfer(address, lcd.OBP1, value); break;
        case 0x4A:
            if (lcd.WY != value) markspritecachedirty();
            writeloggedintransfer(address, lcd.WY, value);
            break;
        case 0x4B:
            if (lcd.WX != value) markspritecachedirty();
            writeloggedintransfer(address, lcd.WX, value);
            break;
        case 0x4D:
            if (model.gbcmode) speed.key1prepare = value & 1;
            break;
        case 0x4F:
            if (model.gbcmode) {
                banks.VBK = value & 1;
                banks.vrambankptr = vram() + banks.VBK * 0x2000;
                mapvram();
            }
            break;
        case 0x50:
            if (banks.bootromsize) {
                // The colour boot ROM hands a monochrome cartridge over with DE = 0x0008.
                if (model.gbchw && cpu.DE() == 0x0008) {
                    model.gbcmode = 0;
                    draw->init();
                }
                banks.gbcbootrunning = false;
                mapbootrom(false);
            }
            break;
        case 0x51:
            if (model.gbcmode) dma.hdmasrc = uint16_t((dma.hdmasrc & 0x00FF) | value << 8);
            break;
        case 0x52:
            if (model.gbcmode) dma.hdmasrc = uint16_t((dma.hdmasrc & 0xFF00) | value);
            break;
        case 0x53:
            if (model.gbcmode) dma.hdmadst = uint16_t((dma.hdmadst & 0x00FF) | value << 8);
            break;
        case 0x54:
            if (model.gbcmode) dma.hdmadst = uint16_t((dma.hdmadst & 0xFF00) | value);
            break;
        case 0x55:
            if (model.gbcmode) writehdma5(value);
            break;
        case 0x56:
            if (model.gbcmode) serial.RP = value;
            break;
        case 0x68:
            if (model.gbcmode) lcd.BCPS = value;
            break;
        case 0x6A:
            if (model.gbcmode) lcd.OCPS = value;
            break;
        case 0x69:
        case 0x6B:
            if (model.gbcmode) {
                uint8_t& ps = reg == 0x69 ? lcd.BCPS : lcd.OCPS;
                int index = (reg == 0x69 ? 0 : 64) + (ps & 0x3F);
                if (!lcd.palblocked && palram[index] != value) {
                    palram[index] = value;
                    draw->palwrite(index);
                }
                if (ps & 0x80) ps = uint8_t(0x80 | ((ps + 1) & 0x3F));
            }
            break;
        case 0x72:
        case 0x73:
            if (model.gbchw) spareregs[reg - 0x72] = value;
            break;
        case 0x74:
            if (model.gbcmode) spareregs[2] = value;
            break;
        case 0x75:
            if (model.gbchw) spareregs[3] = value & 0x70;
            break;
        case 0x70:
            if (model.gbcmode) {
                banks.SVBK = value & 7;
                banks.wrambank = banks.SVBK ? banks.SVBK : 1;
                banks.wrambankptr = wram() + banks.wrambank * 0x1000;
                mapwram();
            }
            break;
        default: break;
    }
}

void tgb::buildiomap() {
    for (unsigned a = 0xF000; a <= 0xFFFF; ++a) {
        uint8_t code = io_none;
        if (a < 0xFE00)
            code = io_echo;
        else if (a < 0xFEA0)
            code = io_oam;
        else if (a < 0xFF00)
            code = io_unusable;
        else if (a >= 0xFF80 && a < 0xFFFF)
            code = io_hram;
        else if (a == 0xFFFF)
            code = io_ie;
        else {
            unsigned r = a & 0xFF;
            bool known = r <= 0x02 || (r >= 0x04 && r <= 0x07) || r == 0x0F || (r >= 0x10 && r <= 0x26) ||
                         (r >= 0x30 && r <= 0x4B) || r == 0x4D || r == 0x4F || (r >= 0x50 && r <= 0x56) ||
                         (r >= 0x68 && r <= 0x6C) || r == 0x70 || (r >= 0x72 && r <= 0x77);
            code = known ? io_reg : io_none;
        }
        iomap[a & 0xFFF] = code;
    }
}

} // namespace yub
