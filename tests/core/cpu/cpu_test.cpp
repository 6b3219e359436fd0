// Behaviour of cpurun that single-instruction vectors cannot show: suspension across calls, HALT and
// its bug, interrupt enabling, illegal opcodes, STOP, stack write order, flag packing, DAA over all
// decimal operands, the wait-loop hook and returns forced by timing-relevant writes.
#include "cputestbus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using yubtest::busaccess;
using yubtest::cputestbus;

class cpu : public ::testing::Test {
  protected:
    cputestbus b;
    yub::cpustate& s = b.s;

    void SetUp() override {
        s.PC = 0x0100;
        s.SP = 0xDFF0;
    }
};

// --- suspension and resumption -----------------------------------------------------------------

struct callstep {
    int32_t budget;
    unsigned clkopc; // after the call
    int32_t left;    // budget left after the call
    size_t accesses; // accesses recorded so far
};

struct suspensioncase {
    const char* name;
    std::vector<uint8_t> program; // at 0x0100, HL = 0xC000 holding 0x0F
    std::vector<callstep> calls;
    std::vector<busaccess> accesses; // with the M-cycle counted from the start of the instruction
    uint16_t address;                // instruction address while suspended
    uint8_t memory;                  // byte at 0xC000 afterwards
    uint8_t a;
};

void PrintTo(const suspensioncase& c, std::ostream* os) { *os << c.name; }

class suspension : public cpu, public ::testing::WithParamInterface<suspensioncase> {};

TEST_P(suspension, finishesacrosscalls) {
    const suspensioncase& c = GetParam();
    for (size_t i = 0; i < c.program.size(); i++) b.ram[0x100 + i] = c.program[i];
    s.HL = 0xC000;
    b.ram[0xC000] = 0x0F;
    for (size_t i = 0; i < c.calls.size(); i++) {
        SCOPED_TRACE("call " + std::to_string(i));
        const callstep& step = c.calls[i];
        b.run(step.budget);
        EXPECT_EQ(s.clkopc, step.clkopc);
        EXPECT_EQ(s.budget, step.left);
        EXPECT_EQ(b.log.size(), step.accesses);
        if (s.clkopc) {
            EXPECT_EQ(yub::instructionaddress(s), c.address);
            EXPECT_EQ(yub::pcfrominstructionaddress(s, c.address), s.PC);
        }
    }
    EXPECT_EQ(b.log, c.accesses);
    EXPECT_EQ(b.ram[0xC000], c.memory);
    EXPECT_EQ(s.A, c.a);
}

INSTANTIATE_TEST_SUITE_P(
    timing, suspension,
    ::testing::Values(
        // Budget 1 stops LD A,(HL) before its read; the next call reads in its first M-cycle.
        suspensioncase{
            "ldahl", {0x7E}, {{1, 1, 0, 0}, {1, 0, 0, 1}}, {{0xC000, 0x0F, false, 1}}, 0x100, 0x0F, 0x0F},
        // INC (HL): suspended before the read, then between the read and the write.
        suspensioncase{"inchl",
                       {0x34},
                       {{2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 0, 2}},
                       {{0xC000, 0x0F, false, 1}, {0xC000, 0x10, true, 2}},
                       0x100,
                       0x10,
                       0},
        // Resumed with enough budget, INC (HL) reads and writes in one call and the run goes on (NOP).
        suspensioncase{"inchlrest",
                       {0x34, 0x00},
                       {{1, 1, 0, 0}, {3, 0, 0, 2}},
                       {{0xC000, 0x0F, false, 1}, {0xC000, 0x10, true, 2}},
                       0x100,
                       0x10,
                       0},
        // RL (HL): the CB byte is fetched before the check, so PC is two past the opcode while
        // suspended, before the read and between the read and the write alike.
        suspensioncase{"rlhl",
                       {0xCB, 0x16},
                       {{3, 2, 1, 0}, {1, 3, 0, 1}, {1, 0, 0, 2}},
                       {{0xC000, 0x0F, false, 2}, {0xC000, 0x1E, true, 3}},
                       0x100,
                       0x1E,
                       0},
        // LDH (n),A fetches n only at the write, so PC stays on n while suspended.
        suspensioncase{"ldhna",
                       {0x3E, 0x5A, 0xE0, 0x80},
                       {{3, 2, -1, 0}, {1, 0, 0, 1}},
                       {{0xFF80, 0x5A, true, 4}},
                       0x102,
                       0x0F,
                       0x5A},
        // LD A,(nn) after a NOP: the budget already spent moves the access cycle along.
        suspensioncase{"ldann",
                       {0x00, 0xFA, 0x00, 0xC0},
                       {{2, 3, -2, 0}, {1, 0, 0, 1}},
                       {{0xC000, 0x0F, false, 4}},
                       0x101,
                       0x0F,
                       0x0F}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(cpu, writethatstopsthecpuendstherun) {
    struct {
        const char* name;
        std::vector<uint8_t> program;
        int32_t budget;
        int32_t left; // after the first call
    } cases[] = {
        {"ld (hl),a", {0x77, 0x04}, 10, 8},
        {"inc (hl)", {0x34, 0x04}, 10, 7},
        {"set 0,(hl)", {0xCB, 0xC6, 0x04}, 10, 6},
        {"push bc", {0xC5, 0x04}, 10, 6}, // SP points just above HL
        {"resumed ld (hl),a", {0x77, 0x04}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        for (size_t i = 0; i < c.program.size(); i++) t.ram[0x100 + i] = c.program[i];
        t.s.PC = 0x100, t.s.HL = 0xC000, t.s.SP = 0xC002, t.s.B = 0;
        t.stopcpuaddress = 0xC000;
        t.run(c.budget);
        EXPECT_EQ(t.s.budget, c.left);
        if (t.s.clkopc) {
            // Suspended before the write: the resuming call stops right after it.
            t.run(10);
            EXPECT_EQ(t.s.budget, 9);
            EXPECT_EQ(t.s.clkopc, 0u);
        }
        EXPECT_EQ(t.s.stopcpu, 1);
        EXPECT_EQ(t.s.B, 0) << "the instruction after the write ran";
    }
}

// --- HALT --------------------------------------------------------------------------------------

TEST_F(cpu, halt) {
    struct {
        const char* name;
        uint8_t ime, ima, bugswitch;
        bool pending;
        uint8_t halted;
        int bug;
        uint16_t pc;
    } cases[] = {
        {"nothing pending", 0, 0, 1, false, 1, 0, 0x101},
        {"nothing pending, IME", 1, 1, 1, false, 1, 0, 0x101},
        // The interrupt is taken before the HALT: its return address is the HALT (gbc-hw-tests
        // halt_if). Without a dispatch here, the HALT runs again.
        {"pending, IME: the interrupt is taken instead", 1, 1, 1, true, 0, 0, 0x100},
        {"pending, IME off: the bug", 0, 0, 1, true, 0, 1, 0x101},
        {"pending, IME off, bug switched off", 0, 0, 0, true, 0, 0, 0x101},
        {"pending, EI just before", 0, 1, 1, true, 0, 0, 0x101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        t.load(0x100, {0x76, 0x3C});
        t.s.PC = 0x100, t.s.IME = c.ime, t.s.IMA = c.ima, t.s.haltbugswitch = c.bugswitch;
        t.pending = c.pending;
        t.run(10);
        EXPECT_EQ(t.s.HALT, c.halted);
        EXPECT_EQ(t.s.budget, 9);
        EXPECT_EQ(t.s.PC, c.pc);
        EXPECT_EQ(t.s.stopcpu, 1);
        EXPECT_EQ(t.haltbugcalls, c.bug);
        EXPECT_EQ(t.s.cpuquirk, c.bug);
        EXPECT_EQ(t.pendingcallsinhaltcheck, 1) << "the halt decision asks with the in-HALT flag";
        EXPECT_EQ(t.s.inhaltcheck, 0);
        EXPECT_EQ(t.s.A, 0);
        // A halted CPU runs nothing and uses up any budget.
        t.run(10);
        if (c.halted) {
            EXPECT_EQ(t.s.budget, 0);
            EXPECT_EQ(t.s.PC, 0x101);
            EXPECT_EQ(t.s.A, 0);
        } else {
            EXPECT_EQ(t.s.A, c.pc == 0x101 ? 1 : 0);
        }
    }
}

// The machine's HALT-bug hook is a one-shot page handler that moves PC back during the next opcode
// fetch; the core must use the PC the handler left, so the byte after HALT runs twice.
TEST_F(cpu, haltbugrepeatsthenextbyte) {
    struct hook {
        cputestbus* bus;
        yub::tpageentry saved;
    };
    static hook h;
    h = {&b, b.pages[0]};
    s.haltbug = [](void*) {
        h.bus->pages[0] = {nullptr,
                           [](void*, uint16_t a) -> uint8_t {
                               h.bus->pages[0] = h.saved;
                               if (a == h.bus->s.PC) {
                                   h.bus->s.PC = uint16_t(h.bus->s.PC - 1);
                                   h.bus->s.cpuquirk = 0;
                               }
                               return h.bus->ram[a];
                           },
                           nullptr};
    };
    b.load(0x100, {0x76, 0x3C, 0x00});
    b.pending = true;
    b.run(1);
    EXPECT_EQ(s.cpuquirk, 1);
    b.run(2);
    EXPECT_EQ(s.A, 2);
    EXPECT_EQ(s.PC, 0x102);
    EXPECT_EQ(s.cpuquirk, 0);
}

// --- interrupt enable and disable ---------------------------------------------------------------

TEST_F(cpu, eisetsonlyimaandreturns) {
    b.load(0x100, {0xFB, 0x3C});
    b.run(10);
    EXPECT_EQ(s.IMA, 1);
    EXPECT_EQ(s.IME, 0);
    EXPECT_EQ(s.stopcpu, 1);
    EXPECT_EQ(s.budget, 9);
    EXPECT_EQ(s.PC, 0x101);
    EXPECT_EQ(s.A, 0) << "the instruction after EI ran in the same call";
}

TEST_F(cpu, diclearsimeimaandhaltandgoeson) {
    b.load(0x100, {0xF3, 0x3C});
    s.IME = s.IMA = 1;
    b.run(2);
    EXPECT_EQ(s.IME, 0);
    EXPECT_EQ(s.IMA, 0);
    EXPECT_EQ(s.HALT, 0);
    EXPECT_EQ(s.A, 1);
    EXPECT_EQ(s.stopcpu, 0);
}

TEST_F(cpu, retienablesandreturns) {
    b.load(0x100, {0xD9});
    b.load(0xDFF0, {0x34, 0x12});
    b.load(0x1234, {0x3C});
    b.run(10);
    EXPECT_EQ(s.PC, 0x1234);
    EXPECT_EQ(s.SP, 0xDFF2);
    EXPECT_EQ(s.IME, 1);
    EXPECT_EQ(s.IMA, 1);
    EXPECT_EQ(s.stopcpu, 1);
    EXPECT_EQ(s.budget, 6);
    EXPECT_EQ(s.A, 0);
}

// --- illegal opcodes and STOP -------------------------------------------------------------------

TEST_F(cpu, illegalopcodeslockthecpu) {
    for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        SCOPED_TRACE(int(op));
        cputestbus t;
        t.load(0x4000, {op, 0x3C});
        t.s.PC = 0x4000;
        for (int call = 1; call <= 3; call++) {
            t.run(100);
            EXPECT_EQ(t.s.PC, 0x4000);
            EXPECT_EQ(t.s.budget, 0);
            EXPECT_EQ(t.s.stopcpu, 1);
            EXPECT_EQ(t.illegalcalls, call);
        }
        EXPECT_EQ(t.s.A, 0);
        // Without a callback it locks all the same.
        t.s.illegal = nullptr;
        t.run(5);
        EXPECT_EQ(t.s.PC, 0x4000);
        EXPECT_EQ(t.s.budget, 0);
    }
}

TEST_F(cpu, stopskipsthenextbyte) {
    b.load(0x100, {0x10, 0x3C, 0x3C});
    b.run(10);
    EXPECT_EQ(s.PC, 0x102);
    EXPECT_EQ(b.stopcalls, 1);
    EXPECT_EQ(s.budget, 8);
    EXPECT_EQ(s.stopcpu, 1);
    b.run(1);
    EXPECT_EQ(s.A, 1);
    // An empty STOP callback is skipped.
    s.stop = nullptr;
    b.load(0x103, {0x10});
    b.run(5);
    EXPECT_EQ(s.PC, 0x105);
}

// --- stack, flags, DAA ---------------------------------------------------------------------------

TEST_F(cpu, pushwriteslowbytefirst) {
    struct {
        const char* name;
        std::vector<uint8_t> program;
    } cases[] = {{"push bc", {0xC5}}, {"call", {0xCD, 0x00, 0x20}}, {"rst", {0xEF}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        for (size_t i = 0; i < c.program.size(); i++) t.ram[0x1234 + i] = c.program[i];
        t.s.PC = 0x1234, t.s.SP = 0x0000, t.s.B = 0x12, t.s.C = 0x35 + uint8_t(c.program.size());
        t.run(1);
        const uint16_t pushed = c.program[0] == 0xC5 ? t.s.BC() : uint16_t(0x1234 + c.program.size());
        ASSERT_EQ(t.log.size(), 2u);
        EXPECT_EQ(t.log[0].address, 0xFFFE);
        EXPECT_EQ(t.log[0].value, pushed & 0xFF);
        EXPECT_EQ(t.log[1].address, 0xFFFF);
        EXPECT_EQ(t.log[1].value, pushed >> 8);
        EXPECT_EQ(t.s.SP, 0xFFFE);
    }
}

TEST_F(cpu, flagslownibblenevercomesback) {
    b.load(0x100, {0xF1, 0xF5}); // POP AF; PUSH AF
    b.load(0xDFF0, {0xFF, 0x12});
    b.run(7);
    EXPECT_EQ(s.A, 0x12);
    EXPECT_EQ(s.fz + s.fn + s.fh + s.fc, 4);
    EXPECT_EQ(b.ram[0xDFF0], 0xF0);
    EXPECT_EQ(b.ram[0xDFF1], 0x12);
}

TEST_F(cpu, daaafteraddition) {
    b.load(0x100, {0x80, 0x27}); // ADD A,B; DAA
    s.A = 0x45, s.B = 0x38;
    b.run(2);
    EXPECT_EQ(s.A, 0x83);
    yub::packflags(s);
    EXPECT_EQ(s.F, 0x00);
}

// Decimal arithmetic is the truth here: every pair of two-digit BCD numbers, with and without a carry
// in, added (ADC) or subtracted (SBC) and adjusted, gives the decimal result and the decimal carry.
TEST_F(cpu, daamatchesdecimalarithmetic) {
    auto bcd = [](int v) { return uint8_t((v / 10) << 4 | v % 10); };
    for (int sub = 0; sub < 2; sub++) {
        for (int carry = 0; carry < 2; carry++) {
            for (int x = 0; x < 100; x++) {
                for (int y = 0; y < 100; y++) {
                    s.PC = 0x100;
                    b.load(0x100, {uint8_t(sub ? 0x98 : 0x88), 0x27}); // ADC/SBC A,B; DAA
                    s.A = bcd(x), s.B = bcd(y), s.fc = uint8_t(carry);
                    b.run(2);
                    int r = sub ? x - y - carry : x + y + carry;
                    bool out = sub ? r < 0 : r > 99;
                    r = (r + 100) % 100;
                    ASSERT_EQ(s.A, bcd(r)) << x << (sub ? " - " : " + ") << y << " carry " << carry;
                    ASSERT_EQ(s.fc, out) << x << (sub ? " - " : " + ") << y << " carry " << carry;
                    ASSERT_EQ(s.fz, r == 0);
                    ASSERT_EQ(s.fn, sub);
                    ASSERT_EQ(s.fh, 0);
                }
            }
        }
    }
}

TEST(cpuflags, packandunpack) {
    yub::cpustate s;
    s.F = 0xAF;
    yub::unpackflags(s);
    EXPECT_EQ(s.fz, 1);
    EXPECT_EQ(s.fn, 0);
    EXPECT_EQ(s.fh, 1);
    EXPECT_EQ(s.fc, 0);
    EXPECT_EQ(s.F, 0xA0);
    s.fn = 1, s.fz = 0;
    yub::packflags(s);
    EXPECT_EQ(s.F, 0x60);
}

// --- wait-loop hook ------------------------------------------------------------------------------

// Loops counting their iterations in B, so skipped iterations show as a smaller B.
TEST_F(cpu, waitloopskipswholeiterations) {
    struct {
        const char* name;
        std::vector<uint8_t> program; // at 0x0100
        uint8_t armed, seen;
        int32_t jump, period, budget;
        int b;        // iterations run
        int32_t left; // budget left
        // Seen after the run: 1 after one arrival at the branch, 2 once a whole pass followed it
        // (the loop is confirmed), unchanged where the hook does not apply.
        uint8_t seenafter;
    } cases[] = {
        // INC B; JR -3: 4 M-cycles an iteration.
        {"jr, first pass only marks", {0x04, 0x18, 0xFD}, 1, 0, 0x101, 4, 40, 2, 0, 2},
        {"jr, one pass", {0x04, 0x18, 0xFD}, 1, 0, 0x101, 4, 4, 1, 0, 1},
        {"jr, seen before", {0x04, 0x18, 0xFD}, 1, 1, 0x101, 4, 40, 1, 0, 2},
        {"jr, remainder is run", {0x04, 0x18, 0xFD}, 1, 0, 0x101, 4, 42, 3, -2, 2},
        {"jr, budget equal to the period", {0x04, 0x18, 0xFD}, 1, 1, 0x101, 4, 8, 1, 0, 2},
        {"jr, budget below the period", {0x04, 0x18, 0xFD}, 1, 1, 0x101, 50, 40, 10, 0, 2},
        {"jr, not armed", {0x04, 0x18, 0xFD}, 0, 1, 0x101, 4, 40, 10, 0, 1},
        {"jr, other branch", {0x04, 0x18, 0xFD}, 1, 1, 0x100, 4, 40, 10, 0, 1},
        {"jr, no period", {0x04, 0x18, 0xFD}, 1, 1, 0x101, 0, 40, 10, 0, 2},
        // INC B; JR NZ,-3 and INC B; JP NZ,0x0100 (5 M-cycles).
        {"jr nz", {0x04, 0x20, 0xFD}, 1, 1, 0x101, 4, 40, 1, 0, 2},
        {"jp nz", {0x04, 0xC2, 0x00, 0x01}, 1, 0, 0x101, 5, 50, 2, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        for (size_t i = 0; i < c.program.size(); i++) t.ram[0x100 + i] = c.program[i];
        t.s.PC = 0x100;
        t.s.waitloop_armed = c.armed, t.s.waitloop_seen = c.seen;
        t.s.waitloop_jump = c.jump, t.s.waitloop_period = c.period;
        t.run(c.budget);
        EXPECT_EQ(t.s.B, c.b);
        EXPECT_EQ(t.s.budget, c.left);
        EXPECT_EQ(t.s.waitloop_armed, c.armed) << "a taken branch leaves the loop armed";
        EXPECT_EQ(t.s.waitloop_seen, c.seenafter);
    }
}

TEST_F(cpu, waitloopdisarmedwhenleft) {
    struct {
        const char* name;
        std::vector<uint8_t> program; // DEC B; branch back while not zero
        int32_t jump;
        uint8_t armed;
    } cases[] = {
        {"jr nz", {0x05, 0x20, 0xFD}, 0x101, 0},
        {"jp nz", {0x05, 0xC2, 0x00, 0x01}, 0x101, 0},
        {"another loop's branch", {0x05, 0x20, 0xFD}, 0x200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        for (size_t i = 0; i < c.program.size(); i++) t.ram[0x100 + i] = c.program[i];
        t.s.PC = 0x100, t.s.B = 1;
        t.s.waitloop_armed = 1, t.s.waitloop_seen = 1, t.s.waitloop_jump = c.jump, t.s.waitloop_period = 4;
        t.run(int32_t(1 + (c.program.size() == 4 ? 3 : 2)));
        EXPECT_EQ(t.s.PC, 0x100 + c.program.size());
        EXPECT_EQ(t.s.waitloop_armed, c.armed);
        EXPECT_EQ(t.s.waitloop_seen, c.armed);
    }
}

// --- fetches through a page handler --------------------------------------------------------------

TEST_F(cpu, fetchesfromapagewithoutpointer) {
    // Code in high RAM runs through the page 0xF handler, operands included.
    static cputestbus* bus;
    bus = &b;
    b.pages[0xF] = {nullptr, [](void*, uint16_t a) -> uint8_t { return bus->ram[a]; }, nullptr};
    b.load(0xFF80, {0x3E, 0x42, 0xC3, 0x00, 0x01}); // LD A,0x42; JP 0x0100
    s.PC = 0xFF80;
    b.run(6);
    EXPECT_EQ(s.A, 0x42);
    EXPECT_EQ(s.PC, 0x100);
    EXPECT_TRUE(b.log.empty()) << "instruction bytes went through the data callbacks";
}

} // namespace

// --- direct data accesses ------------------------------------------------------------------------

namespace {

TEST_F(cpu, directaccessesskipthecallbacksonlywherethetablepoints) {
    // With directwrites set, reads of pages with a pointer and work-RAM writes bypass the callbacks,
    // each write counted; a page without a pointer and writes outside work RAM still reach them.
    struct {
        const char* name;
        uint16_t address;
        bool pointer;  // the page has a direct pointer
        bool callback; // the write reaches the callback
    } cases[] = {
        {"work RAM", 0xC123, true, false}, {"work RAM bank", 0xD123, true, false},
        {"echo", 0xE123, true, false},     {"cartridge RAM", 0xA123, true, true},
        {"VRAM", 0x8123, true, true},      {"work RAM behind a handler", 0xC123, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        uint32_t count = 0;
        t.s.directwrites = &count;
        static cputestbus* bus;
        bus = &t;
        if (!c.pointer)
            t.pages[c.address >> 12] = {nullptr, [](void*, uint16_t a) -> uint8_t { return bus->ram[a]; },
                                        nullptr};
        t.ram[c.address] = 0x5A;
        t.load(0x100, {0x7E, 0x3C, 0x77}); // LD A,(HL); INC A; LD (HL),A
        t.s.PC = 0x100, t.s.HL = c.address;
        t.run(5);
        EXPECT_EQ(t.ram[c.address], 0x5B) << "the write did not land";
        const bool readlogged = std::any_of(t.log.begin(), t.log.end(), [](auto& a) { return !a.write; });
        const bool writelogged = std::any_of(t.log.begin(), t.log.end(), [](auto& a) { return a.write; });
        EXPECT_EQ(readlogged, !c.pointer);
        EXPECT_EQ(writelogged, c.callback);
        EXPECT_EQ(count, c.callback ? 0u : 1u);
    }
}

} // namespace

namespace {

TEST_F(cpu, highramgoesdirectonlywhilethehighpagehasnohook) {
    // LDH to high RAM uses the machine's high RAM while page 0xF reads through its plain handler; a
    // hook in the page (as during an OAM DMA) and the I/O registers and IE take the callbacks.
    static cputestbus* bus;
    auto plain = [](void*, uint16_t a) -> uint8_t { return bus->ram[a]; };
    static int hookreads;
    auto hook = [](void*, uint16_t a) -> uint8_t { return ++hookreads, bus->ram[a]; };
    struct {
        const char* name;
        uint8_t n;
        bool hooked;
        bool direct;
    } cases[] = {
        {"high RAM", 0x80, false, true},
        {"last byte", 0xFE, false, true},
        {"IE", 0xFF, false, false},
        {"I/O register", 0x40, false, false},
        {"high RAM behind a hook", 0x80, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cputestbus t;
        bus = &t;
        uint32_t count = 0;
        std::vector<uint8_t> hram(127, 0);
        t.s.directwrites = &count;
        t.s.hram = hram.data();
        t.s.highread = plain;
        t.pages[0xF] = {nullptr, c.hooked ? +hook : +plain, nullptr};
        if (c.direct)
            hram[c.n - 0x80] = 0x5A;
        else
            t.ram[0xFF00 + c.n] = 0x5A;
        t.load(0x100, {0xF0, c.n, 0x3C, 0xE0, c.n}); // LDH A,(n); INC A; LDH (n),A
        t.s.PC = 0x100;
        t.run(7);
        EXPECT_EQ(t.s.A, 0x5B);
        EXPECT_EQ(c.direct ? hram[c.n - 0x80] : t.ram[0xFF00 + c.n], 0x5B);
        EXPECT_EQ(t.log.empty(), c.direct);
        EXPECT_EQ(count, c.direct ? 1u : 0u);
    }
}

} // namespace
