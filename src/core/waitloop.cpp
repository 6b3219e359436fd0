#include "core/waitloop.h"
#include "cart/mbcbase.h"
#include "core/gb.h"

namespace yub {

namespace {

constexpr bool isconditionalbranch(uint8_t op) {
    return op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38 || op == 0xC2 || op == 0xCA || op == 0xD2 ||
           op == 0xDA;
}
constexpr bool isrelative(uint8_t op) { return op < 0x40; }

// Instruction lengths in bytes, from the opcode grid.
constexpr uint8_t lengthof(uint8_t op) {
    const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (x == 0) {
        if (z == 0) return y == 0 ? 1 : y == 1 ? 3 : 2; // NOP; LD (nn),SP; STOP and the JRs
        if (z == 1) return (y & 1) ? 1 : 3;             // LD rr,nn / ADD HL,rr
        if (z == 6) return 2;                           // LD r,n
        return 1;
    }
    if (x == 3) {
        if (op == 0xCB || op == 0xE0 || op == 0xF0 || op == 0xE8 || op == 0xF8 || z == 6) return 2;
        if (op == 0xC2 || op == 0xCA || op == 0xD2 || op == 0xDA || op == 0xC3 || op == 0xC4 || op == 0xCC ||
            op == 0xD4 || op == 0xDC || op == 0xCD || op == 0xEA || op == 0xFA)
            return 3;
    }
    return 1;
}

// M-cycles of the opcodes a loop body may hold (conditional branches as not taken); 0: not allowed.
constexpr uint8_t bodycycles(uint8_t op) {
    switch (op) {
        case 0x00:
        case 0xA7:
        case 0xB7: return 1;
        case 0x21:
        case 0x31:
        case 0xF0:
        case 0xC2:
        case 0xCA:
        case 0xD2:
        case 0xDA: return 3;
        case 0xFA: return 4;
        case 0xBE:
        case 0xFE:
        case 0x20:
        case 0x28:
        case 0x30:
        case 0x38: return 2;
        default: return op >= 0xB8 && op <= 0xBF ? 1 : 0;
    }
}

} // namespace

twaitloop::twaitloop(tgb& machine) : gb(machine) { reset(); }

void twaitloop::reset() {
    cart = dynamic_cast<tcartmbcbase*>(gb.cart());
    // Multicart mappers change what a linear offset holds with their outer bank: nothing is kept.
    cacheable = cart && !cart->multicart();
    loopdistance.fill(notanalysed);
    loopinfo.fill(0);
    analyses = 0;
    ++resets;
    gb.cpu.waitloop_armed = 0;
    gb.cpu.waitloop_seen = 0;
    gb.cpu.waitloop_jump = -1;
    gb.cpu.waitloop_lcdwatch = 0;
}

int64_t twaitloop::linear(uint16_t address) const {
    if (!cart || address >= 0x8000) return -1;
    const int bank = cart->getbank(address);
    if (bank < 0) return -1;
    return int64_t(bank) * 0x4000 + (address & 0x3FFF);
}

twaitloopresult twaitloop::check(uint16_t pc, int ly) {
    twaitloopresult r;
    // Nothing to skip while the debugger steps, during OAM DMA (the bus serves other bytes then) or
    // in the boot ROM, which is not the cartridge's code.
    if (gb.cpu.HALT || !cart || pc >= 0x8000 || gb.sched.debugstep || gb.dma.oamdmaleft > 0) return r;
    if (gb.banks.bootromsize != 0 && pc < 0x0900) return r;
    const int64_t l = linear(pc);
    if (l < 0 || l > 0xFFFF) return r;
    const uint8_t d = loopdistance[size_t(l)];
    if (d == noloop) return r;
    if (d < noloop) {
        r.jump = pc + d;
        const uint8_t info = loopinfo[size_t(l)];
        r.period = info & 0x3F;
        r.lcdwatch = !(info & 0x80) ? watch_none : (info & 0x40) ? watch_stat : watch_ly;
        return r;
    }
    if (!gb.settings.WaitloopDetect) return r;
    // Sampling: at most five analyses a frame, on every other frame.
    if (ly < lastly) ++framecount;
    lastly = ly;
    if (((ly + framecount) & 31) != 0) return r;
    analyse(pc, l, r);
    return r;
}

bool twaitloop::readtest(uint16_t a, uint8_t& lcdwatch) const {
    if (a < 0x8000) return true;
    // Cartridge RAM only where nothing but the CPU changes what reads give (not clock registers, a
    // camera's status or sensors). OAM is left out: the LCD takes it away and gives it back.
    if (a >= 0xA000 && a < 0xC000) return !cart->timedramreads();
    if (a >= 0xC000 && a < 0xFE00) return true;
    if (a >= 0xFF80) return true;
    if (a == 0xFF40) return true;
    if (a == 0xFF44) {
        if (lcdwatch == watch_none) lcdwatch = watch_ly;
        return true;
    }
    return false;
}

void twaitloop::analyse(uint16_t pc, int64_t offset, twaitloopresult& r) {
    ++analyses;
    const cpustate& c = gb.cpu;
    uint16_t s = pc;
    if (c.clkopc == 2 && c.lastopc == 0xCB)
        s = uint16_t(pc - 2);
    else if (c.clkopc != 0)
        s = uint16_t(pc - 1);
    const int64_t ls = linear(s);
    if (ls < 0 || ls + 16 >= 0x10000) return;
    uint8_t b[16];
    auto readfrom = [&](uint16_t from) {
        for (int k = 0; k < 16; ++k) b[k] = gb.debugread(uint16_t(from + k));
    };
    readfrom(s);
    uint16_t target = s, branch = s;
    int e = 2;
    r.period = 3;
    if (b[0] == 0x18 && b[1] == 0xFE) // JR to itself
        return finish(s, s, 2, offset, r);
    bool found = false;
    for (int i = 0; i <= 14 && !found;) {
        const uint8_t op = b[i];
        if (isconditionalbranch(op)) {
            int32_t t = -1;
            if (isrelative(op)) {
                t = s + i + 2 + int8_t(b[i + 1]);
                e = 2;
            } else if (i <= 13) {
                t = b[i + 1] | b[i + 2] << 8;
                e = 3;
            }
            if (t >= 0 && t <= s && t >= s + i + e - 16) {
                target = uint16_t(t);
                branch = uint16_t(s + i);
                found = true;
                break;
            }
        }
        i += lengthof(op);
    }
    if (!found || ((branch + e - 1) >> 14) != (target >> 14)) {
        marknoloop(offset);
        return;
    }
    r.period = e + 1; // the taken branch
    if (target < s) readfrom(target);
    const int n = branch - target; // bytes before the branch
    auto cond = [&](int k) { return isconditionalbranch(b[k]); };
    auto bytesare = [&](std::initializer_list<uint8_t> want) {
        int k = 0;
        for (uint8_t w : want)
            if (b[k++] != w) return false;
        return true;
    };
    const int64_t lt = linear(target);
    uint8_t lcd = watch_none;
    // Known loops that the general rule would refuse.
    if (lt == 0x1364 && n == 8 && bytesare({0xFA, 0xE2, 0xC0, 0x5F, 0xF8, 0x03, 0x7B, 0xBE}) && cond(8) &&
        readtest(uint16_t(c.SP + 3), lcd) && readtest(0xC0E2, lcd)) {
        r.period += 11; // LD A,(C0E2); LD E,A; LD HL,SP+3; LD A,E; CP (HL)
    } else if (n == 4 && bytesare({0xF0, 0x41, 0xCB, 0x57}) && cond(4)) {
        lcd = watch_stat, r.period += 5; // LDH A,(STAT); BIT 2,A
    } else if (n == 6 && bytesare({0xF0, 0x41, 0xE6, 0x03, 0xFE, 0x01}) && cond(6)) {
        lcd = watch_stat, r.period += 7; // LDH A,(STAT); AND 3; CP 1
    } else if (lt == 0x208C && n == 1 && gb.debugread(0x134) == 0x44 && gb.debugread(0x14D) == 0xC0 &&
               gb.debugread(0x14E) == 0x74 && gb.debugread(0x14F) == 0x26 && bytesare({0xBE, 0x20, 0xFD}) &&
               readtest(c.HL, lcd)) {
        lcd = watch_stat, r.period += 2; // CP (HL) on LY in one cartridge
    } else {
        // The general loop: only reads, compares and branches out.
        int32_t hl = -1;
        int k = 0;
        while (k < n) {
            const uint8_t op = b[k];
            if (op == 0xCB) {
                const uint8_t x = b[k + 1];
                if ((x & 0xC0) != 0x40 || (x & 7) == 6) return marknoloop(offset);
                r.period += 2;
                k += 2;
                continue;
            }
            const uint8_t cycles = bodycycles(op);
            if (!cycles) return marknoloop(offset);
            if (op == 0x21) hl = b[k + 1] | b[k + 2] << 8;
            if (op == 0xBE && (hl < 0 || !readtest(uint16_t(hl), lcd))) return marknoloop(offset);
            if (op == 0xF0 && !readtest(uint16_t(0xFF00 | b[k + 1]), lcd)) return marknoloop(offset);
            if (op == 0xFA && !readtest(uint16_t(b[k + 1] | b[k + 2] << 8), lcd)) return marknoloop(offset);
            r.period += cycles;
            k += lengthof(op);
        }
        if (k != n) return marknoloop(offset); // the last instruction runs into the branch
    }
    if (r.period > 0x3F) return marknoloop(offset);
    r.lcdwatch = lcd;
    finish(target, branch, e, offset, r);
}

void twaitloop::finish(uint16_t target, uint16_t branch, int e, int64_t offset, twaitloopresult& r) {
    // Cached by linear offset, the result must hold for what the CPU fetches: refused where the
    // mapping shows other bytes than the image holds there (remapping mappers, odd ROM sizes).
    for (int x = target; x < branch + e; ++x) {
        const int64_t lx = linear(uint16_t(x));
        if (lx < 0 || size_t(lx) >= cart->romimagesize() || cart->rom()[lx] != gb.debugread(uint16_t(x))) {
            r = twaitloopresult{};
            return marknoloop(offset);
        }
    }
    store(target, branch, r);
}

void twaitloop::store(uint16_t from, uint16_t branch, twaitloopresult& r) {
    r.jump = branch;
    if (!cacheable || linear(branch) > 0xFFFF) return;
    // Bits 0-5 the period, bit 7 an LCD watch, bit 6 a watch of STAT rather than LY.
    const uint8_t info =
        uint8_t(r.period | (r.lcdwatch != watch_none ? 0x80 : 0) | (r.lcdwatch == watch_stat ? 0x40 : 0));
    for (int x = from; x <= branch; ++x) {
        const int64_t lx = linear(uint16_t(x));
        if (lx < 0 || lx > 0xFFFF) continue;
        loopdistance[size_t(lx)] = uint8_t(branch - x);
        loopinfo[size_t(lx)] = info;
    }
}

void twaitloop::marknoloop(int64_t offset) {
    if (cacheable && offset >= 0 && offset <= 0xFFFF) loopdistance[size_t(offset)] = noloop;
}

} // namespace yub
