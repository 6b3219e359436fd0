// SM83 interpreter. The opcode switch is generated from one template per opcode, decoded at compile
// time from the instruction grid (x = bits 7-6, y = bits 5-3, z = bits 2-0); each case therefore
// compiles to straight-line code for its opcode.
//
// Timing contract with the machine: an instruction does its work first and charges its M-cycles
// afterwards, so while a timed access runs, budget-given minus budget-left is the M-cycle at which the
// instruction started and accessoffset says how far into it the access lies. An instruction whose timed
// access would fall beyond the budget is suspended just before it (clkopc) and finished by the next
// call, whose first charged M-cycle is the access cycle.
#include "core/cpu.h"
#include "core/inline.h"

#include <utility>

namespace yub {
namespace {

enum : unsigned { rB, rC, rD, rE, rH, rL, rHLind, rA };

// A run's working view of the CPU record: PC and the budget live in locals, so the compiler keeps
// them in registers, and are written back around every call that leaves the core (bus accesses,
// page handlers, the interrupt check, STOP, the HALT bug), which may read or move them.
struct tcore {
    cpustate& st;
    uint16_t PC;
    int32_t budget;
    const tpageentry* pages; // the machine's table: fixed for the run, its entries are not

    YUB_INLINE void out() { st.PC = PC, st.budget = budget; }
    YUB_INLINE void in() { PC = st.PC, budget = st.budget; }
};

// --- registers ---------------------------------------------------------------------------------

YUB_INLINE uint8_t getreg(const tcore& s, unsigned r) {
    switch (r) {
        case rB: return s.st.B;
        case rC: return s.st.C;
        case rD: return s.st.D;
        case rE: return s.st.E;
        case rH: return uint8_t(s.st.HL >> 8);
        case rL: return uint8_t(s.st.HL);
        default: return s.st.A;
    }
}

YUB_INLINE void setreg(tcore& s, unsigned r, uint8_t v) {
    switch (r) {
        case rB: s.st.B = v; break;
        case rC: s.st.C = v; break;
        case rD: s.st.D = v; break;
        case rE: s.st.E = v; break;
        case rH: s.st.HL = uint16_t((s.st.HL & 0x00FF) | v << 8); break;
        case rL: s.st.HL = uint16_t((s.st.HL & 0xFF00) | v); break;
        default: s.st.A = v; break;
    }
}

// Pairs as used by LD rr,nn, INC rr, DEC rr and ADD HL,rr: BC, DE, HL, SP.
YUB_INLINE uint16_t getpair(const tcore& s, unsigned p) {
    switch (p) {
        case 0: return s.st.BC();
        case 1: return s.st.DE();
        case 2: return s.st.HL;
        default: return s.st.SP;
    }
}

YUB_INLINE void setpair(tcore& s, unsigned p, uint16_t v) {
    switch (p) {
        case 0: s.st.B = uint8_t(v >> 8), s.st.C = uint8_t(v); break;
        case 1: s.st.D = uint8_t(v >> 8), s.st.E = uint8_t(v); break;
        case 2: s.st.HL = v; break;
        default: s.st.SP = v; break;
    }
}

YUB_INLINE bool condition(const tcore& s, unsigned cc) {
    switch (cc) {
        case 0: return !s.st.fz;
        case 1: return s.st.fz;
        case 2: return !s.st.fc;
        default: return s.st.fc;
    }
}

// --- bus ---------------------------------------------------------------------------------------

// Instruction bytes come straight from the page table; a page without a pointer (I/O, blocked VRAM,
// the HALT-bug hook) goes through its handler. The handler may move PC (the HALT bug), so PC is read
// again after the call.
YUB_INLINE uint8_t fetch(tcore& s) {
    const tpageentry& e = s.pages[s.PC >> 12];
    uint8_t v;
    if (e.ptr) {
        v = e.ptr[s.PC & 0xFFF];
    } else {
        s.out();
        v = e.read(e.obj, s.PC);
        s.in();
    }
    s.PC = uint16_t(s.PC + 1);
    return v;
}

// The opcode fetch notes where the instruction starts, for the machine's timing of untimed
// accesses, but only on the slow path: a page with a direct pointer needs no timing.
YUB_INLINE uint8_t fetchopcode(tcore& s) {
    const tpageentry& e = s.pages[s.PC >> 12];
    if (e.ptr) {
        const uint8_t v = e.ptr[s.PC & 0xFFF];
        s.PC = uint16_t(s.PC + 1);
        return v;
    }
    s.st.opcodepc = s.PC;
    s.out();
    const uint8_t v = e.read(e.obj, s.PC);
    s.in();
    s.PC = uint16_t(s.PC + 1);
    return v;
}

YUB_INLINE uint16_t fetch16(tcore& s) {
    uint8_t lo = fetch(s);
    return uint16_t(lo | fetch(s) << 8);
}

// A data access to memory the page table points at needs no timing and has no side effect but the
// machine's write count: where the machine allows it (directwrites), it skips the callback.
YUB_INLINE uint8_t rd(tcore& s, uint16_t a) {
    if (s.st.directwrites) {
        const tpageentry& e = s.pages[a >> 12];
        if (e.ptr) return e.ptr[a & 0xFFF];
    }
    s.out();
    const uint8_t v = s.st.read(s.st.readobj, a);
    s.in();
    return v;
}

YUB_INLINE void wr(tcore& s, uint16_t a, uint8_t v) {
    if (s.st.directwrites && a >= 0xC000 && a < 0xF000) {
        const tpageentry& e = s.pages[a >> 12];
        if (e.ptr) {
            ++*s.st.directwrites;
            const_cast<uint8_t*>(e.ptr)[a & 0xFFF] = v;
            return;
        }
    }
    s.out();
    s.st.write(s.st.writeobj, a, v);
    s.in();
}

// LDH and LD (C): the I/O and HRAM page.
YUB_INLINE bool directhram(const tcore& s, uint8_t n) {
    return n >= 0x80 && n != 0xFF && s.st.hram && s.pages[15].read == s.st.highread;
}

YUB_INLINE uint8_t rdff(tcore& s, uint8_t n) {
    if (directhram(s, n)) return s.st.hram[n - 0x80];
    if (!s.st.readff) return rd(s, uint16_t(0xFF00 | n));
    s.out();
    const uint8_t v = s.st.readff(s.st.readobj, uint16_t(0xFF00 | n));
    s.in();
    return v;
}

YUB_INLINE void wrff(tcore& s, uint8_t n, uint8_t v) {
    if (directhram(s, n)) {
        ++*s.st.directwrites;
        s.st.hram[n - 0x80] = v;
        return;
    }
    if (!s.st.writeff) return wr(s, uint16_t(0xFF00 | n), v);
    s.out();
    s.st.writeff(s.st.writeobj, uint16_t(0xFF00 | n), v);
    s.in();
}

// The interrupt check, STOP, the HALT bug and the illegal-opcode hook, with PC and budget current.
YUB_INLINE bool intpending(tcore& s) {
    if (!s.st.intpending) return false;
    s.out();
    return s.st.intpending(s.st.intpendingobj);
}

YUB_INLINE void callout(tcore& s, void (*f)(void*), void* obj) {
    if (!f) return;
    s.out();
    f(obj);
    s.in();
}

// Stack accesses are not in the access-offset table; accessextra carries their M-cycle within
// the instruction to the machine's access clock (mooneye pop_timing and push_timing read and write
// DIV and TIMA through the stack). The high byte is written at cycle first, the low byte after it;
// the low byte goes to the lower address first: a push to SP = 0 writes 0xFFFE, then IE at 0xFFFF.
YUB_INLINE void push(tcore& s, uint16_t v, uint8_t first) {
    // Decrementing SP inside OAM is an access there (blargg oam_bug 2-causes: LD SP,0xFE00; PUSH).
    // Each access then corrupts the row the LCD reads in its M-cycle from the row before, so they
    // must happen in the console's order: the decrement, the high byte, the low byte (blargg
    // oam_bug 8-instr_effect, PUSH rp pattern).
    if ((s.st.SP >> 8) == 0xFE && s.st.idu) [[unlikely]] {
        s.st.accessextra = uint8_t(first - 1);
        callout(s, s.st.idu, s.st.iduobj);
        s.st.SP = uint16_t(s.st.SP - 2);
        s.st.accessextra = first;
        wr(s, uint16_t(s.st.SP + 1), uint8_t(v >> 8));
        s.st.accessextra = uint8_t(first + 1);
        wr(s, s.st.SP, uint8_t(v));
        s.st.accessextra = 0;
        return;
    }
    s.st.SP = uint16_t(s.st.SP - 2);
    s.st.accessextra = uint8_t(first + 1);
    wr(s, s.st.SP, uint8_t(v));
    s.st.accessextra = first;
    wr(s, uint16_t(s.st.SP + 1), uint8_t(v >> 8));
    s.st.accessextra = 0;
}

// Pops read the low byte at cycle first and the high byte after it.
YUB_INLINE uint16_t pop(tcore& s, uint8_t first) {
    s.st.accessextra = first;
    uint8_t lo = rd(s, s.st.SP);
    s.st.accessextra = uint8_t(first + 1);
    uint8_t hi = rd(s, uint16_t(s.st.SP + 1));
    s.st.accessextra = 0;
    s.st.SP = uint16_t(s.st.SP + 2);
    return uint16_t(lo | hi << 8);
}

// --- arithmetic --------------------------------------------------------------------------------

YUB_INLINE void alu(tcore& s, unsigned kind, uint8_t v) {
    unsigned a = s.st.A;
    switch (kind) {
        case 0:   // ADD
        case 1: { // ADC
            unsigned c = kind == 1 ? s.st.fc : 0;
            unsigned r = a + v + c;
            s.st.fh = ((a & 0xF) + (v & 0xF) + c) > 0xF;
            s.st.fc = r > 0xFF;
            s.st.fn = 0;
            s.st.A = uint8_t(r);
            s.st.fz = s.st.A == 0;
            break;
        }
        case 2:   // SUB
        case 3:   // SBC
        case 7: { // CP
            unsigned c = kind == 3 ? s.st.fc : 0;
            unsigned r = a - v - c;
            s.st.fh = (a & 0xF) < (v & 0xF) + c;
            s.st.fc = a < v + c;
            s.st.fn = 1;
            s.st.fz = uint8_t(r) == 0;
            if (kind != 7) s.st.A = uint8_t(r);
            break;
        }
        case 4: // AND
            s.st.A = uint8_t(a & v);
            s.st.fz = s.st.A == 0, s.st.fn = 0, s.st.fh = 1, s.st.fc = 0;
            break;
        case 5: // XOR
            s.st.A = uint8_t(a ^ v);
            s.st.fz = s.st.A == 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = 0;
            break;
        default: // OR
            s.st.A = uint8_t(a | v);
            s.st.fz = s.st.A == 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = 0;
            break;
    }
}

YUB_INLINE uint8_t inc8(tcore& s, uint8_t v) {
    v = uint8_t(v + 1);
    s.st.fz = v == 0, s.st.fn = 0, s.st.fh = (v & 0xF) == 0;
    return v;
}

YUB_INLINE uint8_t dec8(tcore& s, uint8_t v) {
    v = uint8_t(v - 1);
    s.st.fz = v == 0, s.st.fn = 1, s.st.fh = (v & 0xF) == 0xF;
    return v;
}

// SP plus a signed byte, for ADD SP,e and LD HL,SP+e: H and C come from the unsigned addition of
// the low bytes.
YUB_INLINE uint16_t spoffset(tcore& s) {
    uint8_t e = fetch(s);
    s.st.fz = 0, s.st.fn = 0;
    s.st.fh = ((s.st.SP & 0xF) + (e & 0xF)) > 0xF;
    s.st.fc = ((s.st.SP & 0xFF) + e) > 0xFF;
    return uint16_t(s.st.SP + int8_t(e));
}

// CB rotates and shifts (second byte 0x00-0x3F), by bits 5-3 of the second byte.
YUB_INLINE uint8_t shift(tcore& s, unsigned kind, uint8_t v) {
    unsigned r;
    uint8_t c;
    switch (kind) {
        case 0: r = v << 1 | v >> 7, c = v >> 7; break;      // RLC
        case 1: r = v >> 1 | (v & 1) << 7, c = v & 1; break; // RRC
        case 2: r = v << 1 | s.st.fc, c = v >> 7; break;     // RL
        case 3: r = v >> 1 | s.st.fc << 7, c = v & 1; break; // RR
        case 4: r = v << 1, c = v >> 7; break;               // SLA
        case 5: r = (v >> 1) | (v & 0x80), c = v & 1; break; // SRA
        case 6: r = (v >> 4) | (v << 4), c = 0; break;       // SWAP
        default: r = v >> 1, c = v & 1; break;               // SRL
    }
    uint8_t res = uint8_t(r);
    s.st.fz = res == 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = c;
    return res;
}

// Result of a CB instruction other than BIT on the value v.
YUB_INLINE uint8_t cbcompute(tcore& s, unsigned cb, uint8_t v) {
    unsigned bit = (cb >> 3) & 7;
    switch (cb >> 6) {
        case 0: return shift(s, bit, v);
        case 2: return uint8_t(v & ~(1u << bit)); // RES
        default: return uint8_t(v | 1u << bit);   // SET
    }
}

YUB_INLINE void bittest(tcore& s, unsigned cb, uint8_t v) {
    s.st.fz = !((v >> ((cb >> 3) & 7)) & 1), s.st.fn = 0, s.st.fh = 1;
}

// --- timed accesses ----------------------------------------------------------------------------

// The access and the rest of every instruction whose single timed access is its last M-cycle, shared
// by the straight run and the resumption of a suspended instruction. Operands of LDH and LD (nn) are
// fetched here, at the access, which is what lets a suspended one keep PC on its first operand byte.
YUB_INLINE void timedaccess(tcore& s, unsigned op) {
    switch (op) {
        case 0x02: wr(s, s.st.BC(), s.st.A); break;
        case 0x12: wr(s, s.st.DE(), s.st.A); break;
        case 0x22: wr(s, s.st.HL, s.st.A), s.st.HL = uint16_t(s.st.HL + 1); break;
        case 0x32: wr(s, s.st.HL, s.st.A), s.st.HL = uint16_t(s.st.HL - 1); break;
        case 0x0A: s.st.A = rd(s, s.st.BC()); break;
        case 0x1A: s.st.A = rd(s, s.st.DE()); break;
        case 0x2A: s.st.A = rd(s, s.st.HL), s.st.HL = uint16_t(s.st.HL + 1); break;
        case 0x3A: s.st.A = rd(s, s.st.HL), s.st.HL = uint16_t(s.st.HL - 1); break;
        case 0x36: {
            uint8_t n = fetch(s);
            wr(s, s.st.HL, n);
            break;
        }
        case 0xE0: {
            uint8_t n = fetch(s);
            wrff(s, n, s.st.A);
            break;
        }
        case 0xE2: wrff(s, s.st.C, s.st.A); break;
        case 0xEA: {
            uint16_t a = fetch16(s);
            wr(s, a, s.st.A);
            break;
        }
        case 0xF0: {
            uint8_t n = fetch(s);
            s.st.A = rdff(s, n);
            break;
        }
        case 0xF2: s.st.A = rdff(s, s.st.C); break;
        case 0xFA: {
            uint16_t a = fetch16(s);
            s.st.A = rd(s, a);
            break;
        }
        default:
            if ((op & 0xC7) == 0x46)
                setreg(s, (op >> 3) & 7, rd(s, s.st.HL)); // LD r,(HL)
            else if ((op & 0xF8) == 0x70)
                wr(s, s.st.HL, getreg(s, op & 7)); // LD (HL),r
            else
                alu(s, (op >> 3) & 7, rd(s, s.st.HL)); // ALU A,(HL)
            break;
    }
}

// Write half of INC (HL), DEC (HL) and the CB read-modify-write instructions. accessextra places the
// write one M-cycle after the read for the machine's access clock.
YUB_INLINE void rmwwrite(tcore& s, uint8_t v) {
    s.st.accessextra = 1;
    wr(s, s.st.HL, v);
    s.st.accessextra = 0;
}

// Stops before the timed access at M-cycle k of the current instruction; the next call resumes there.
YUB_INLINE void suspend(tcore& s, unsigned k) {
    s.budget -= int32_t(k);
    s.st.clkopc = k;
}

// Finishes the instruction suspended at M-cycle k; the caller has charged that M-cycle already.
YUB_INLINE void resume(tcore& s, unsigned k) {
    const unsigned op = s.st.lastopc;
    if (op == 0x34 || op == 0x35) {
        if (k == 1) {
            s.st.memtimereg = uint8_t(rd(s, s.st.HL) + (op == 0x34 ? 1 : -1));
            s.st.clkopc = 2;
            if (s.budget < 1) return;
            s.budget -= 1;
        }
        s.st.clkopc = 0;
        uint8_t v = s.st.memtimereg;
        s.st.fz = v == 0, s.st.fn = op == 0x35, s.st.fh = (v & 0xF) == (op == 0x34 ? 0 : 0xF);
        rmwwrite(s, v);
    } else if (op == 0xCB) {
        const unsigned cb = s.st.cbop;
        if ((cb & 0xC0) == 0x40) {
            bittest(s, cb, rd(s, s.st.HL));
            return;
        }
        if (k == 2) {
            s.st.memtimereg = rd(s, s.st.HL);
            s.st.clkopc = 3;
            if (s.budget < 1) return;
            s.budget -= 1;
        }
        s.st.clkopc = 0;
        rmwwrite(s, cbcompute(s, cb, s.st.memtimereg));
    } else {
        timedaccess(s, op);
    }
}

// --- wait-loop hook ----------------------------------------------------------------------------

// A detected idle loop is passed once to confirm it; from then on every pass skips the whole
// iterations that fit in the budget, leaving only the remainder to be run. Seen 2 says a whole pass
// ran with nothing changed: the CPU is then in a steady state that any budget continues alike.
YUB_INLINE void branchtaken(tcore& s, uint16_t opaddr) {
    if (!s.st.waitloop_armed || opaddr != s.st.waitloop_jump) return;
    if (!s.st.waitloop_seen) {
        s.st.waitloop_seen = 1;
        return;
    }
    s.st.waitloop_seen = 2;
    if (s.st.waitloop_period > 0 && s.budget >= s.st.waitloop_period) s.budget %= s.st.waitloop_period;
}

YUB_INLINE void branchnottaken(tcore& s, uint16_t opaddr) {
    if (s.st.waitloop_armed && opaddr == s.st.waitloop_jump) s.st.waitloop_seen = 0, s.st.waitloop_armed = 0;
}

// --- CB-prefixed instructions ------------------------------------------------------------------

// Returns true when cpurun must return at once.
template <unsigned CB> YUB_INLINE bool execcb(tcore& s) {
    constexpr unsigned r = CB & 7;
    if constexpr (r != rHLind) {
        if constexpr ((CB & 0xC0) == 0x40)
            bittest(s, CB, getreg(s, r));
        else
            setreg(s, r, cbcompute(s, CB, getreg(s, r)));
        s.budget -= 2;
        return false;
    } else if constexpr ((CB & 0xC0) == 0x40) { // BIT b,(HL): read at 2
        if (s.budget < 3) return suspend(s, 2), true;
        bittest(s, CB, rd(s, s.st.HL));
        s.budget -= 3;
        return false;
    } else { // read at 2, write at 3
        if (s.budget < 4) return suspend(s, 2), true;
        rmwwrite(s, cbcompute(s, CB, rd(s, s.st.HL)));
        s.budget -= 4;
        return false;
    }
}

#define YUB_CASE4(F, n) F(n) F(n + 1) F(n + 2) F(n + 3)
#define YUB_CASE16(F, n) YUB_CASE4(F, n) YUB_CASE4(F, n + 4) YUB_CASE4(F, n + 8) YUB_CASE4(F, n + 12)
#define YUB_CASE64(F, n) YUB_CASE16(F, n) YUB_CASE16(F, n + 16) YUB_CASE16(F, n + 32) YUB_CASE16(F, n + 48)
#define YUB_CASE256(F) YUB_CASE64(F, 0) YUB_CASE64(F, 64) YUB_CASE64(F, 128) YUB_CASE64(F, 192)

YUB_INLINE bool execprefix(tcore& s) {
    const uint8_t cb = fetch(s); // fetched before the suspension check: PC is two past a suspended CB
    s.st.cbop = cb;
    switch (cb) {
#define YUB_CB(n)                                                                                            \
    case (n): return execcb<(n)>(s);
        YUB_CASE256(YUB_CB)
#undef YUB_CB
    }
    return false;
}

// --- the instruction grid ----------------------------------------------------------------------

// Straight run of an instruction whose timed access is its last M-cycle.
template <unsigned OP, unsigned K, unsigned CYCLES> YUB_INLINE bool timed(tcore& s) {
    if (s.budget < int32_t(CYCLES)) return suspend(s, K), true;
    timedaccess(s, OP);
    s.budget -= CYCLES;
    return false;
}

// Opcodes that touch the bus only to fetch their own bytes. Fetches never change timing, so these
// cannot set stopcpu and the loop need not look at it after them.
constexpr bool fetchonly(unsigned op) {
    const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (op == 0x76) return false; // HALT
    if (x == 1) return y != rHLind && z != rHLind;
    if (x == 2) return z != rHLind;
    if (x == 0) {
        if (z == 0) return y != 1 && y != 2; // not LD (nn),SP or STOP
        if (z == 1) return true;             // LD rr,nn; ADD HL,rr
        if (z == 2) return false;            // LD (rr),A and LD A,(rr)
        if (z == 3) return true;
        if (z == 4 || z == 5 || z == 6) return y != rHLind;
        return true; // accumulator and flag operations
    }
    if (z == 6) return true;                                     // ALU A,n
    if (z == 2 && y < 4) return true;                            // JP cc,nn
    return op == 0xC3 || op == 0xE9 || op == 0xF9 || op == 0xF3; // JP nn, JP HL, LD SP,HL, DI
}

// One opcode. Returns true when cpurun must return at once (suspension, HALT, STOP, illegal opcode);
// instructions that merely set stopcpu are caught by the loop.
template <unsigned OP> YUB_INLINE bool exec(tcore& s) {
    constexpr unsigned x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;

    if constexpr (OP == 0x76) { // HALT
        s.st.inhaltcheck = 1;
        if (!intpending(s)) s.st.HALT = 1;
        s.st.inhaltcheck = 0;
        s.budget -= 1;
        s.st.stopcpu = 1;
        // With interrupts disabled and one already requested the CPU does not halt, and fails to
        // advance PC past the next opcode fetch: the byte after HALT runs twice.
        if (!s.st.IME && !s.st.IMA && s.st.haltbugswitch && intpending(s)) {
            s.st.cpuquirk = 1;
            callout(s, s.st.haltbug, s.st.haltbugobj);
        } else if (s.st.IME && !s.st.HALT) {
            // Interrupts enabled (EI just before) and one waiting: it is taken before the HALT, with
            // the HALT's own address as the return address, so the handler returns to the HALT and
            // the CPU halts then (gbc-hw-tests halt_if: IF read after the timer handler shows the
            // VBlank that ended the second HALT).
            s.PC = uint16_t(s.PC - 1);
        }
        return true;
    } else if constexpr (x == 1) {
        if constexpr (z == rHLind)
            return timed<OP, 1, 2>(s); // LD r,(HL)
        else if constexpr (y == rHLind)
            return timed<OP, 1, 2>(s); // LD (HL),r
        else {
            setreg(s, y, getreg(s, z));
            s.budget -= 1;
            return false;
        }
    } else if constexpr (x == 2) {
        if constexpr (z == rHLind)
            return timed<OP, 1, 2>(s);
        else {
            alu(s, y, getreg(s, z));
            s.budget -= 1;
            return false;
        }
    } else if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0) { // NOP
                s.budget -= 1;
            } else if constexpr (y == 1) { // LD (nn),SP
                uint16_t a = fetch16(s);
                s.st.accessextra = 3;
                wr(s, a, uint8_t(s.st.SP));
                s.st.accessextra = 4;
                wr(s, uint16_t(a + 1), uint8_t(s.st.SP >> 8));
                s.st.accessextra = 0;
                s.budget -= 5;
            } else if constexpr (y == 2) { // STOP: the byte after it is skipped
                callout(s, s.st.stop, s.st.stopobj);
                s.PC = uint16_t(s.PC + 1);
                s.budget -= 2;
                s.st.stopcpu = 1;
                return true;
            } else if constexpr (y == 3) { // JR e
                int8_t e = int8_t(fetch(s));
                uint16_t opaddr = uint16_t(s.PC - 2);
                s.PC = uint16_t(s.PC + e);
                s.budget -= 3;
                branchtaken(s, opaddr);
            } else { // JR cc,e
                int8_t e = int8_t(fetch(s));
                uint16_t opaddr = uint16_t(s.PC - 2);
                if (condition(s, y - 4)) {
                    s.PC = uint16_t(s.PC + e);
                    s.budget -= 3;
                    branchtaken(s, opaddr);
                } else {
                    s.budget -= 2;
                    branchnottaken(s, opaddr);
                }
            }
            return false;
        } else if constexpr (z == 1) {
            if constexpr (q == 0) { // LD rr,nn
                setpair(s, p, fetch16(s));
                s.budget -= 3;
            } else { // ADD HL,rr
                unsigned hl = s.st.HL, v = getpair(s, p);
                s.st.fn = 0;
                s.st.fh = ((hl & 0xFFF) + (v & 0xFFF)) > 0xFFF;
                s.st.fc = hl + v > 0xFFFF;
                s.st.HL = uint16_t(hl + v);
                s.budget -= 2;
            }
            return false;
        } else if constexpr (z == 2) { // LD (rr),A and LD A,(rr)
            return timed<OP, 1, 2>(s);
        } else if constexpr (z == 3) { // INC rr, DEC rr
            const uint16_t v = getpair(s, p);
            // The increment unit drives the value on the address bus in the second M-cycle: inside
            // OAM that is an access (blargg oam_bug 8-instr_effect).
            if ((v >> 8) == 0xFE && s.st.idu) [[unlikely]] {
                s.st.accessextra = 1;
                callout(s, s.st.idu, s.st.iduobj);
                s.st.accessextra = 0;
            }
            setpair(s, p, uint16_t(v + (q ? -1 : 1)));
            s.budget -= 2;
            return false;
        } else if constexpr (z == 4 || z == 5) { // INC r, DEC r
            if constexpr (y == rHLind) {         // read at 1, write at 2
                if (s.budget < 3) return suspend(s, 1), true;
                uint8_t v = rd(s, s.st.HL);
                rmwwrite(s, z == 4 ? inc8(s, v) : dec8(s, v));
                s.budget -= 3;
            } else {
                setreg(s, y, z == 4 ? inc8(s, getreg(s, y)) : dec8(s, getreg(s, y)));
                s.budget -= 1;
            }
            return false;
        } else if constexpr (z == 6) { // LD r,n
            if constexpr (y == rHLind)
                return timed<OP, 2, 3>(s);
            else {
                setreg(s, y, fetch(s));
                s.budget -= 2;
                return false;
            }
        } else { // accumulator and flag operations
            uint8_t a = s.st.A;
            if constexpr (y == 0) { // RLCA
                s.st.A = uint8_t(a << 1 | a >> 7);
                s.st.fz = 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = a >> 7;
            } else if constexpr (y == 1) { // RRCA
                s.st.A = uint8_t(a >> 1 | a << 7);
                s.st.fz = 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = a & 1;
            } else if constexpr (y == 2) { // RLA
                s.st.A = uint8_t(a << 1 | s.st.fc);
                s.st.fz = 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = a >> 7;
            } else if constexpr (y == 3) { // RRA
                s.st.A = uint8_t(a >> 1 | s.st.fc << 7);
                s.st.fz = 0, s.st.fn = 0, s.st.fh = 0, s.st.fc = a & 1;
            } else if constexpr (y == 4) { // DAA
                uint16_t r = daatable[s.st.fn << 10 | s.st.fh << 9 | s.st.fc << 8 | a];
                s.st.A = uint8_t(r >> 8);
                s.st.F = uint8_t(r);
                unpackflags(s.st);
            } else if constexpr (y == 5) { // CPL
                s.st.A = uint8_t(~a);
                s.st.fn = 1, s.st.fh = 1;
            } else if constexpr (y == 6) { // SCF
                s.st.fn = 0, s.st.fh = 0, s.st.fc = 1;
            } else { // CCF
                s.st.fn = 0, s.st.fh = 0, s.st.fc = !s.st.fc;
            }
            s.budget -= 1;
            return false;
        }
    } else { // x == 3
        if constexpr (z == 0) {
            if constexpr (y < 4) { // RET cc
                if (condition(s, y)) {
                    s.PC = pop(s, 2);
                    s.budget -= 5;
                } else {
                    s.budget -= 2;
                }
                return false;
            } else if constexpr (y == 4) { // LDH (n),A
                return timed<OP, 2, 3>(s);
            } else if constexpr (y == 5) { // ADD SP,e
                s.st.SP = spoffset(s);
                s.budget -= 4;
                return false;
            } else if constexpr (y == 6) { // LDH A,(n)
                return timed<OP, 2, 3>(s);
            } else { // LD HL,SP+e
                s.st.HL = spoffset(s);
                s.budget -= 3;
                return false;
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) { // POP rr
                uint16_t v = pop(s, 1);
                if constexpr (p == 3) {
                    s.st.A = uint8_t(v >> 8);
                    s.st.F = uint8_t(v);
                    unpackflags(s.st);
                } else {
                    setpair(s, p, v);
                }
                s.budget -= 3;
            } else if constexpr (p == 0) { // RET
                s.PC = pop(s, 1);
                s.budget -= 4;
            } else if constexpr (p == 1) { // RETI: an interrupt may be taken right after it
                s.PC = pop(s, 1);
                s.st.IME = 1, s.st.IMA = 1;
                s.budget -= 4;
                s.st.stopcpu = 1;
            } else if constexpr (p == 2) { // JP HL
                s.PC = s.st.HL;
                s.budget -= 1;
            } else { // LD SP,HL
                s.st.SP = s.st.HL;
                s.budget -= 2;
            }
            return false;
        } else if constexpr (z == 2) {
            if constexpr (y < 4) { // JP cc,nn
                uint16_t a = fetch16(s);
                uint16_t opaddr = uint16_t(s.PC - 3);
                if (condition(s, y)) {
                    s.PC = a;
                    s.budget -= 4;
                    branchtaken(s, opaddr);
                } else {
                    s.budget -= 3;
                    branchnottaken(s, opaddr);
                }
                return false;
            } else if constexpr (y == 4 || y == 6) { // LD (C),A; LD A,(C)
                return timed<OP, 1, 2>(s);
            } else { // LD (nn),A; LD A,(nn)
                return timed<OP, 3, 4>(s);
            }
        } else if constexpr (OP == 0xC3) { // JP nn
            s.PC = fetch16(s);
            s.budget -= 4;
            return false;
        } else if constexpr (OP == 0xCB) {
            return execprefix(s);
        } else if constexpr (OP == 0xF3) { // DI
            s.st.IME = 0, s.st.IMA = 0, s.st.HALT = 0;
            s.budget -= 1;
            return false;
        } else if constexpr (OP == 0xFB) { // EI: IME follows only after the next instruction
            s.st.IMA = 1;
            s.budget -= 1;
            s.st.stopcpu = 1;
            return true;
        } else if constexpr (z == 4 && y < 4) { // CALL cc,nn
            uint16_t a = fetch16(s);
            if (condition(s, y)) {
                push(s, s.PC, 4);
                s.PC = a;
                s.budget -= 6;
            } else {
                s.budget -= 3;
            }
            return false;
        } else if constexpr (z == 5 && q == 0) { // PUSH rr
            if constexpr (p == 3) {
                packflags(s.st);
                push(s, s.st.AF(), 2);
            } else {
                push(s, getpair(s, p), 2);
            }
            s.budget -= 4;
            return false;
        } else if constexpr (OP == 0xCD) { // CALL nn
            uint16_t a = fetch16(s);
            push(s, s.PC, 4);
            s.PC = a;
            s.budget -= 6;
            return false;
        } else if constexpr (z == 6) { // ALU A,n
            alu(s, y, fetch(s));
            s.budget -= 2;
            return false;
        } else if constexpr (z == 7) { // RST
            push(s, s.PC, 2);
            s.PC = uint16_t(y * 8);
            s.budget -= 4;
            return false;
        } else {
            // Illegal opcode (0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD): the CPU
            // locks up on it; every later call fetches it again and uses up its whole budget. The
            // machine's hook makes the lock final (no interrupt is dispatched afterwards).
            s.PC = uint16_t(s.PC - 1);
            s.st.stopcpu = 1;
            s.budget = 0;
            callout(s, s.st.illegal, s.st.illegalobj);
            return true;
        }
    }
}

// The opcodes that enter or leave a routine: CALL, RST, RET, RETI, conditional or not.
constexpr bool flowopcode(unsigned op) {
    return op == 0xCD || (op & 0xE7) == 0xC4 || (op & 0xC7) == 0xC7 || op == 0xC9 || op == 0xD9 ||
           (op & 0xE7) == 0xC0;
}

// flow sees PC at the instruction and its opcode in lastopc.
YUB_INLINE void flowcallout(tcore& s) {
    s.PC = uint16_t(s.PC - 1);
    callout(s, s.st.flow, s.st.flowobj);
    s.PC = uint16_t(s.PC + 1);
}

// STOPMAP: the debugger's run, which also returns before an instruction starting in a 16-byte block
// marked in stopmap (the caller asks the debugger about it); the plain run does not pay for it.
// FLOW: also calls flow before each call and return; the other opcodes do not pay for it.
template <bool STOPMAP, bool FLOW = false> YUB_INLINE void run(tcore& s) {
    if (s.st.HALT) {
        s.budget = 0;
        return;
    }
    s.st.stopcpu = 0;
    if (s.st.clkopc > 0) {
        const unsigned k = s.st.clkopc;
        s.st.resumecycle = k;
        s.st.clkopc = 0;
        s.budget -= 1;
        resume(s, k);
        if (s.st.stopcpu || s.budget < 1) return;
    }
    s.st.resumecycle = 0;
    for (;;) {
        if constexpr (STOPMAP) {
            if (s.st.stopmap[s.PC >> 4]) return;
        }
        const uint8_t op = fetchopcode(s);
        s.st.lastopc = op;
        switch (op) {
#define YUB_OP(n)                                                                                            \
    case (n):                                                                                                \
        if constexpr (FLOW && flowopcode(n)) flowcallout(s);                                                 \
        if (exec<(n)>(s)) return;                                                                            \
        if constexpr (fetchonly(n)) {                                                                        \
            if (s.budget < 1) return;                                                                        \
            continue;                                                                                        \
        }                                                                                                    \
        break;
            YUB_CASE256(YUB_OP)
#undef YUB_OP
        }
        // A write that changed timing (stopcpu) ends the run after the instruction that made it.
        if (s.budget < 1 || s.st.stopcpu) return;
    }
}

} // namespace

namespace {
// The debugger's runs, in a function of their own: cpurun keeps the plain run to itself, as compact
// as it was before these existed (its hot loop is most of the program's time).
[[gnu::noinline]] void debuggerrun(cpustate& st) {
    tcore s{st, st.PC, st.budget, st.pages->data()};
    if (st.stopmap && st.flow)
        run<true, true>(s);
    else if (st.stopmap)
        run<true>(s);
    else
        run<false, true>(s); // the call stack followed with nothing else to stop for
    s.out();
}
} // namespace

void cpurun(cpustate& st) {
    if (st.stopmap || st.flow) [[unlikely]]
        return debuggerrun(st);
    tcore s{st, st.PC, st.budget, st.pages->data()};
    run<false>(s);
    s.out();
}

void packflags(cpustate& s) { s.F = uint8_t(s.fz << 7 | s.fn << 6 | s.fh << 5 | s.fc << 4); }

void unpackflags(cpustate& s) {
    s.F &= 0xF0;
    s.fz = (s.F >> 7) & 1, s.fn = (s.F >> 6) & 1, s.fh = (s.F >> 5) & 1, s.fc = (s.F >> 4) & 1;
}

// A suspended instruction has fetched its opcode; a suspended CB instruction also its second byte
// (at cycle 2 before the read and at cycle 3 between the read and the write alike).
uint16_t instructionaddress(const cpustate& s) {
    if (s.clkopc == 0) return s.PC;
    return uint16_t(s.PC - (s.lastopc == 0xCB ? 2 : 1));
}

uint16_t pcfrominstructionaddress(const cpustate& s, uint16_t address) {
    if (s.clkopc == 0) return address;
    return uint16_t(address + (s.lastopc == 0xCB ? 2 : 1));
}

} // namespace yub
