// The frame scheduler: frame lengths, interrupt dispatch and its timing around EI, RETI and HALT,
// HALT accounting, the HALT bug, the illegal-opcode lock and the debugger's stepping run.
#include "machinefixture.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using yubtest::machine;

namespace {

// LD A,1; LDH (0xFF),A; LDH (0x0F),A: enables and requests the VBlank interrupt.
#define REQUEST_VBLANK 0x3E, 0x01, 0xE0, 0xFF, 0xE0, 0x0F
constexpr uint8_t spin[] = {0x18, 0xFE}; // JR -2

void placespin(machine& m, uint16_t at) { m.place(at, {spin[0], spin[1]}); }

TEST(Scheduler, FrameWithLcdOnLastsOneFrame) {
    machine m;
    m.gb.runframe();
    for (int i = 0; i < 3; ++i) {
        const uint32_t units = m.gb.runframe();
        EXPECT_GE(units, 35112u);
        EXPECT_LT(units, 35112u + 12u) << "only the overrun of the last instruction is added";
    }
}

TEST(Scheduler, FrameWithLcdOffEndsOnAnLcdOffTick) {
    machine m({0xAF, 0xE0, 0x40, 0x18, 0xFE}); // XOR A; LDH (0x40),A; JR -2
    m.gb.runframe();
    EXPECT_EQ(m.gb.lcd.LCDC & 0x80, 0u);
    EXPECT_EQ(m.gb.lcd.LY, 0);
    for (int i = 0; i < 3; ++i) {
        const uint32_t units = m.gb.runframe();
        EXPECT_GT(units, 35112u);
        EXPECT_LE(units, 35112u + 3512u + 12u);
    }
}

TEST(Scheduler, InstructionAfterEiRunsBeforeTheInterrupt) {
    machine m({REQUEST_VBLANK, 0xFB, 0x00, 0x18, 0xFE}); // EI at 0x106, NOP at 0x107
    placespin(m, 0x40);
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.PC, 0x40);
    EXPECT_EQ(m.stackword(), 0x108) << "the return address lies after the NOP";
    EXPECT_EQ(m.gb.cpu.IME, 0);
}

TEST(Scheduler, UpperIeBitsEnableNothing) {
    // IE = 0xE0, every request flag set, IME on: no dispatch, and HALT waits (IE & IF has no
    // interrupt in it).
    // LD A,0xE0; LDH (FF),A; LD A,0x1F; LDH (0F),A; EI; HALT; LD B,0x77; JR -2
    machine m({0x3E, 0xE0, 0xE0, 0xFF, 0x3E, 0x1F, 0xE0, 0x0F, 0xFB, 0x76, 0x06, 0x77, 0x18, 0xFE});
    for (uint16_t v = 0x40; v <= 0x60; v += 8) placespin(m, v);
    m.gb.cpu.B = 0;
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.PC, 0x10A) << "halted after the HALT";
    EXPECT_EQ(m.gb.cpu.HALT, 1);
    EXPECT_EQ(m.gb.cpu.B, 0);
    EXPECT_EQ(m.gb.readmem(0xFFFF), 0xE0);
}

TEST(Scheduler, EiFollowedByDiTakesNoInterrupt) {
    machine m({REQUEST_VBLANK, 0xFB, 0xF3, 0x3E, 0x42, 0x18, 0xFE});
    placespin(m, 0x40);
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.A, 0x42);
    EXPECT_EQ(m.gb.cpu.PC, 0x10A);
    EXPECT_EQ(m.gb.irq.IF & 1, 1);
}

TEST(Scheduler, RetiDispatchesAPendingInterruptAtOnce) {
    // LD SP,0xD000; LD HL,0x0150; PUSH HL; request VBlank; RETI
    machine m({0x31, 0x00, 0xD0, 0x21, 0x50, 0x01, 0xE5, REQUEST_VBLANK, 0xD9});
    m.place(0x150, {0x06, 0x77, 0x18, 0xFE}); // LD B,0x77 must not run
    placespin(m, 0x40);
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.PC, 0x40);
    EXPECT_EQ(m.stackword(), 0x150);
    EXPECT_NE(m.gb.cpu.B, 0x77);
}

TEST(Scheduler, DispatchPushingOntoIeCanCancelTheInterrupt) {
    // The high byte of PC is pushed first; with SP = 0 it lands on IE, and the vector is chosen after
    // that write. PC = 0x02xx clears the VBlank enable, so the dispatch ends at 0x0000.
    for (uint16_t sp : {0x0000, 0xD000}) {
        SCOPED_TRACE(sp);
        machine m({0xC3, 0x00, 0x02}); // JP 0x0200
        m.place(0x200, {0x31, uint8_t(sp), uint8_t(sp >> 8), REQUEST_VBLANK, 0xFB, 0x00, 0x18, 0xFE});
        placespin(m, 0x40);
        placespin(m, 0x00);
        m.gb.runframe();
        EXPECT_EQ(m.gb.cpu.SP, uint16_t(sp - 2));
        if (sp == 0) {
            EXPECT_EQ(m.gb.cpu.PC, 0x0000);
            EXPECT_EQ(m.gb.irq.IE, 0x02);
        } else {
            EXPECT_EQ(m.gb.cpu.PC, 0x0040);
            EXPECT_EQ(m.stackword(), 0x020B);
        }
    }
}

// EI; HALT with an interrupt waiting: it is taken with the HALT's address as the return address, so
// a handler ending in RET (IME stays off) returns to the HALT, which then waits for the next request
// and goes on without a dispatch, leaving the flag set (gbc-hw-tests halt_if on real consoles).
TEST(Scheduler, EiHaltWithInterruptPendingReturnsToTheHalt) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour);
        // LD SP,0xD000; request VBlank; EI; HALT at 0x10A; LD B,0x55; JR -2
        machine m({0x31, 0x00, 0xD0, REQUEST_VBLANK, 0xFB, 0x76, 0x06, 0x55, 0x18, 0xFE},
                  colour ? 0x80 : 0x00);
        m.place(0x40, {0x0C, 0xC9}); // INC C; RET
        m.gb.cpu.B = 0, m.gb.cpu.C = 0;
        m.gb.sched.haltedunits = 0;
        for (int i = 0; i < 3 && m.gb.cpu.B != 0x55; ++i) m.gb.runframe();
        const uint16_t ret = uint16_t(m.gb.debugread(0xCFFE) | m.gb.debugread(0xCFFF) << 8);
        EXPECT_EQ(ret, 0x10A) << "the return address is the HALT";
        EXPECT_EQ(m.gb.cpu.C, 1) << "the handler ran once";
        EXPECT_EQ(m.gb.cpu.B, 0x55) << "the next VBlank ends the second HALT, without a dispatch";
        EXPECT_GT(m.gb.sched.haltedunits, 10000u) << "halted after the handler until that VBlank";
        EXPECT_EQ(m.gb.irq.IF & 1, 1);
        EXPECT_EQ(m.gb.cpu.SP, 0xD000);
    }
}

TEST(Scheduler, HaltBugRunsTheNextByteTwice) {
    // With IME = 0 and an interrupt already requested HALT does not halt, and the fetch after it does
    // not advance PC: INC A runs twice.
    for (bool emulate : {true, false}) {
        SCOPED_TRACE(emulate ? "EmulateHaltBug on" : "EmulateHaltBug off");
        yub::tcoresettings s;
        s.EmulateHaltBug = emulate;
        machine m({REQUEST_VBLANK, 0xAF, 0x76, 0x3C, 0x47, 0x18, 0xFE}, 0, s);
        m.gb.runframe();
        EXPECT_EQ(m.gb.cpu.B, emulate ? 2 : 1);
        EXPECT_EQ(m.gb.cpu.PC, 0x10A);
        EXPECT_EQ(m.gb.cpu.cpuquirk, 0);
        EXPECT_EQ(m.gb.readmem(0x0100), 0x3E) << "the page table is back to normal";
    }
}

TEST(Scheduler, HaltedForAWholeFrameCountsEveryUnit) {
    machine m({0xF3, 0xAF, 0xE0, 0xFF, 0x76, 0x18, 0xFE}); // DI; IE := 0; HALT
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.HALT, 1);
    m.gb.sched.haltedunits = 0;
    const uint32_t units = m.gb.runframe();
    EXPECT_EQ(m.gb.sched.haltedunits, units);
}

TEST(Scheduler, HaltEndsWhenAnEnabledInterruptIsRequested) {
    // IE := VBlank, IME off: HALT waits for the next VBlank, then execution goes on after it.
    machine m({0xF3, 0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0x76, 0x06, 0x99, 0x18, 0xFE});
    m.gb.runframe();
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.B, 0x99);
    EXPECT_EQ(m.gb.cpu.HALT, 0);
}

TEST(Scheduler, IllegalOpcodeLocksTheCpuButFramesGoOn) {
    machine m({0xD3});
    m.gb.runframe(); // the first frame after power-on is shorter
    for (int i = 0; i < 3; ++i) {
        const uint32_t units = m.gb.runframe();
        EXPECT_GE(units, 35112u);
        EXPECT_LT(units, 35112u + 12u);
        EXPECT_EQ(m.gb.cpu.PC, 0x100);
    }
}

TEST(Scheduler, IllegalOpcodeLockIsNotLeftByAnInterrupt) {
    // IE := VBlank, IF := 0, EI, NOP, then the illegal opcode: VBlank comes every frame while IME was
    // set when the CPU locked, and the handler (INC B; RETI) must never run.
    for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        SCOPED_TRACE(int(op));
        machine m({0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0x00, op});
        m.place(0x40, {0x04, 0xD9});
        const uint8_t b = m.gb.cpu.B;
        for (int frame = 0; frame < 3; ++frame) m.gb.runframe();
        EXPECT_EQ(m.gb.cpu.PC, 0x109);
        EXPECT_EQ(m.gb.cpu.B, b);
        EXPECT_EQ(m.gb.irq.IF & 1, 1) << "VBlank stays requested";
        EXPECT_EQ(m.gb.cpu.IME, 0);
    }
}

TEST(Scheduler, IllegalOpcodeRightAfterEiIsNotLeftByAPendingInterrupt) {
    // IE := VBlank, IF := VBlank (pending at once), EI, then the illegal opcode: the instruction after
    // EI runs before the dispatch, and that instruction locks the CPU.
    machine m({0x3E, 0x01, 0xE0, 0xFF, 0xE0, 0x0F, 0xFB, 0xDD});
    m.place(0x40, {0x04, 0xD9});
    const uint8_t b = m.gb.cpu.B;
    for (int frame = 0; frame < 2; ++frame) m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.PC, 0x107);
    EXPECT_EQ(m.gb.cpu.B, b);
}

TEST(Scheduler, VBlankPendingAtFrameEndIsDispatchedBeforeReturning) {
    // IE := VBlank, EI, spin: each frame ends with VBlank raised, and the dispatch happens inside it.
    machine m({0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0x18, 0xFE});
    m.place(0x40, {0x04, 0xD9}); // INC B; RETI
    const uint8_t b = m.gb.cpu.B;
    for (int frame = 1; frame <= 3; ++frame) {
        m.gb.runframe();
        EXPECT_EQ(m.gb.cpu.PC, 0x40) << "dispatched; the handler runs in the next frame";
        EXPECT_EQ(m.gb.cpu.B, uint8_t(b + frame - 1));
        EXPECT_EQ(m.gb.irq.IF & 1, 0);
    }
}

TEST(Scheduler, DivReadAndResetTiming) {
    // LDH A,(0x04); LD B,A; LDH (0x04),A; LDH A,(0x04); LD C,A
    machine m({0xF0, 0x04, 0x47, 0xE0, 0x04, 0xF0, 0x04, 0x4F, 0x18, 0xFE});
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.B, 0xAB);
    EXPECT_EQ(m.gb.cpu.C, 0x00);
}

TEST(Scheduler, TimerOverflowRequestsTheInterrupt) {
    // TAC := 5 (262144 Hz), TIMA := 0xFF, a few NOPs, then read IF and TIMA.
    machine m({0xAF, 0xE0, 0x0F, 0xE0, 0x06, 0x3E, 0x05, 0xE0, 0x07, 0x3E, 0xFF, 0xE0, 0x05, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x0F, 0x47, 0xF0, 0x05, 0x4F, 0x18, 0xFE});
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.B & 0x04, 0x04);
    EXPECT_LT(m.gb.cpu.C, 8) << "TIMA restarted from TMA = 0";
}

// A debugger that records where it was asked for breakpoints and never stops.
struct recordinghooks : yub::tgbdebughooks {
    yub::tgb* gb = nullptr;
    std::vector<std::pair<uint16_t, uint32_t>> checks; // address, clkopc
    int breakcheck(std::string&) override {
        if (checks.size() < 64) checks.emplace_back(currentaddress, gb->cpu.clkopc);
        return 0;
    }
    void breakhandler(const std::string&) override {}
};

TEST(Scheduler, SteppingRunChecksBeforeEachInstructionAndTimedAccess) {
    // NOP; LD HL,0xC000; LD A,(HL); JR -3 (back to LD A,(HL))
    const std::initializer_list<uint8_t> program = {0x00, 0x21, 0x00, 0xC0, 0x7E, 0x18, 0xFD};
    machine stepped(program), plain(program);
    recordinghooks hooks;
    hooks.gb = &stepped.gb;
    stepped.gb.attachdebugger(&hooks);
    stepped.gb.sched.debugstep = 1;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(stepped.gb.runframe(), plain.gb.runframe());
        EXPECT_EQ(stepped.gb.clock(), plain.gb.clock());
        EXPECT_EQ(stepped.gb.cpu.PC, plain.gb.cpu.PC);
    }
    ASSERT_GE(hooks.checks.size(), 5u);
    EXPECT_EQ(hooks.checks[0], std::make_pair(uint16_t(0x100), 0u));
    EXPECT_EQ(hooks.checks[1], std::make_pair(uint16_t(0x101), 0u));
    EXPECT_EQ(hooks.checks[2], std::make_pair(uint16_t(0x104), 1u)) << "just before the read of (HL)";
    EXPECT_EQ(hooks.checks[3], std::make_pair(uint16_t(0x105), 0u));
    EXPECT_EQ(hooks.checks[4], std::make_pair(uint16_t(0x104), 1u));
}

struct breakinghooks : yub::tgbdebughooks {
    yub::tgb* gb = nullptr;
    uint16_t at = 0;
    int hits = 0;
    uint16_t firstpc = 0;
    uint8_t firsta = 0;
    bool resuming = false; // like a debugger's "continue": step over the breakpoint just hit
    int breakcheck(std::string& d) override {
        d = "breakpoint";
        if (resuming) return resuming = false, 0;
        return currentaddress == at ? 1 : 0;
    }
    void breakhandler(const std::string&) override {
        resuming = true;
        if (hits++ == 0) firstpc = gb->cpu.PC, firsta = gb->cpu.A;
        gb->cpu.stopcpu = 1;
        runbreak = true;
    }
};

TEST(Scheduler, BreakpointStopsTheSteppingRunBeforeTheInstruction) {
    machine m({0x3C, 0x3C, 0x3C, 0x18, 0xFB}); // INC A x3; JR -5
    machine plain({0x3C, 0x3C, 0x3C, 0x18, 0xFB});
    breakinghooks hooks;
    hooks.gb = &m.gb;
    hooks.at = 0x102;
    m.gb.attachdebugger(&hooks);
    m.gb.sched.debugstep = 1;
    const uint8_t a = m.gb.cpu.A;
    const uint32_t units = m.gb.runframe();
    EXPECT_GT(hooks.hits, 1) << "each pass over the breakpoint breaks again";
    EXPECT_EQ(hooks.firstpc, 0x102);
    EXPECT_EQ(hooks.firsta, uint8_t(a + 2)) << "the instruction at the breakpoint has not run yet";
    EXPECT_EQ(units, plain.gb.runframe()) << "breaking takes no emulated time";
    EXPECT_EQ(m.gb.cpu.A, plain.gb.cpu.A);
}

// The operand fetch of JP nn from 0xFE00, one M-cycle either side of the transfer's end, in the
// normal run and when stepping one instruction per call (mooneye jp_timing and the other
// *_timing programs, which run with a breakpoint watch).
TEST(OamDma, OperandFetchFromOamSeesTheTransferUntilItEnds) {
    struct tnohooks : yub::tgbdebughooks {
        int breakcheck(std::string&) override { return 0; }
        void breakhandler(const std::string&) override {}
    } hooks;
    for (bool stepping : {false, true})
        for (int nops : {3, 4}) {
            machine m({0xAF, 0xE0, 0x40,             // LCD off: OAM stays readable
                       0x3E, 0xC3, 0xEA, 0xFE, 0xFD, // JP opcode at 0xFDFE (echo RAM)
                       0x3E, 0x90, 0xEA, 0xFF, 0xFD, // low byte 0x90 at 0xFDFF
                       0x06, 0x26, 0x3E, 0x80,       // LD B,38; LD A,0x80
                       0xE0, 0x46,                   // DMA from 0x8000; its write is M-cycle 0
                       0x05, 0x20, 0xFD});           // M-cycles 1-151
            uint16_t at = 0x116;
            for (int i = 0; i < nops; ++i) m.cart->rom[at++] = 0x00;
            for (uint8_t b : {0x21, 0xFE, 0xFD, 0xE9}) m.cart->rom[at++] = b; // LD HL,0xFDFE; JP HL
            // High byte 0xFF while the transfer owns OAM (to 0xFF90), else the copied 0x02.
            m.place(0x290, {0x0E, 0x02, 0x18, 0xFE});
            const uint8_t hram[] = {0x0E, 0x01, 0x18, 0xFE};
            std::memcpy(m.gb.hram() + 0x10, hram, sizeof hram);
            m.gb.settings.EmulateInaccVRAM = true;
            m.gb.vram()[0] = 0x02;
            if (stepping) {
                m.gb.attachdebugger(&hooks);
                m.gb.sched.debugstep = 1;
            }
            m.gb.runframe();
            m.gb.runframe();
            // With three NOPs the high byte is read at M-cycle 161, the transfer's last; with four
            // at 162, when OAM is free again.
            EXPECT_EQ(m.gb.cpu.C, nops == 3 ? 1 : 2) << "stepping " << stepping << ", nops " << nops;
        }
}

// Without a cartridge the CPU runs open bus (RST 0x38 over and over, its pushes walking down into
// OAM and starting transfers); the pages an OAM DMA borrowed must still come back, or the next
// fetch finds the conflict handler again and again.
TEST(Runframe, MachineWithoutCartridgeFinishesFrames) {
    yub::tgb gb;
    gb.poweron();
    for (int f = 0; f < 120; ++f) {
        const uint32_t before = gb.clock();
        const uint32_t units = gb.runframe();
        EXPECT_GT(units, 30000u) << "frame " << f;
        EXPECT_NE(gb.clock(), before);
    }
}

} // namespace

namespace {

TEST(LcdTiming, ModeThreeLengthFromScrollAndWindow) {
    // The CPU sees the end of mode 3 in whole M-cycles: STAT from the M-cycle holding the last extra
    // dot (SCX 4 costs the next one, gbmicrotest ppu_sprite0_scx*), the interrupt a dot sooner, so
    // SCX 3 and 7 request it one M-cycle after STAT changed (hblank_int_scx*); the window adds 6
    // dots even at WX = 0 (win0_b).
    struct lengthcase {
        uint8_t scx, lcdc, wx;
        int32_t units;
        bool lateirq;
    };
    const lengthcase cases[] = {
        {0, 0x91, 0, 0, false}, {1, 0x91, 0, 0, false}, {2, 0x91, 0, 0, false}, {3, 0x91, 0, 0, true},
        {4, 0x91, 0, 2, false}, {6, 0x91, 0, 2, false}, {7, 0x91, 0, 2, true},  {0, 0xB1, 7, 2, false},
        {0, 0xB1, 0, 2, false}, {3, 0xB1, 7, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "SCX " << int(c.scx) << " LCDC " << std::hex << int(c.lcdc)
                                        << " WX " << std::dec << int(c.wx));
        machine m;
        m.gb.writemem(0xFF43, c.scx);
        m.gb.writemem(0xFF4A, 0); // WY
        m.gb.writemem(0xFF4B, c.wx);
        m.gb.writemem(0xFF40, c.lcdc);
        m.gb.runframe();
        m.gb.runframe();
        EXPECT_EQ(m.gb.lcd.spriteduration, c.units) << "mode 3 of line 143";
        EXPECT_EQ((m.gb.lcd.spriteduration_cache[143 + 16] >> yub::spritedur_dotshift) == 3, c.lateirq);
    }
}

TEST(LcdTiming, ModeThreeLengthWithSprites) {
    // Each sprite costs 6 dots plus the wait for its tile's fetch, all of it seen by the CPU
    // (gbmicrotest sprite4_*_b, sprite_0_b).
    struct spritecase {
        std::vector<uint8_t> oamx; // OAM X of sprites on line 143
        int32_t units;
        bool lateirq;
    };
    const spritecase cases[] = {
        {{}, 0, false},                    // nothing to fetch
        {{8}, 4, true},                    // x = 0: 11 dots, STAT after 2 M-cycles, the interrupt after 3
        {{8, 16, 24, 32}, 22, false},      // four tiles, 44 dots: 11 M-cycles (sprite4_0)
        {{11, 19, 27, 35}, 16, false},     // four tiles at fine x 3, 32 dots: 8 M-cycles (sprite4_3)
        {{8, 8}, 8, false},                // the second sprite in a tile skips the wait: 17 dots
        {{1, 9}, 10, false},               // x = -7 and 1 lie in different tiles: both wait, 20 dots (mooneye
                                           // intr_2_mode0_timing_sprites)
        {{8, 16, 24, 32, 200}, 22, false}, // off screen at the right: no fetch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oamx.size() << " sprites");
        machine m;
        m.gb.writemem(0xFF40, 0x00);
        for (int a = 0xFE00; a < 0xFEA0; ++a) m.gb.writemem(uint16_t(a), 0);
        for (size_t i = 0; i < c.oamx.size(); ++i) {
            m.gb.writemem(uint16_t(0xFE00 + 4 * i), 143 + 16);
            m.gb.writemem(uint16_t(0xFE01 + 4 * i), c.oamx[i]);
        }
        m.gb.writemem(0xFF40, 0x93);
        m.gb.runframe();
        m.gb.runframe();
        EXPECT_EQ(m.gb.lcd.spriteduration, c.units) << "mode 3 of line 143";
        EXPECT_EQ((m.gb.lcd.spriteduration_cache[143 + 16] >> yub::spritedur_dotshift) == 3, c.lateirq);
    }
}

TEST(LcdTiming, StatWriteRequestOnMonochromeHardware) {
    // Writing STAT briefly enables every source: in HBlank or VBlank, or while LY = LYC, that requests
    // a STAT interrupt on the monochrome hardware; the colour hardware does not do it.
    struct writecase {
        const char* name;
        uint8_t cgbflag;
        yub::tlcdstate state;
        uint8_t mode, lyc;
        bool requested;
    };
    const writecase cases[] = {
        {"HBlank", 0x00, yub::lcd_hblank, 0, 99, true},
        {"VBlank", 0x00, yub::lcd_vblankline, 1, 99, true},
        {"pixel transfer", 0x00, yub::lcd_transfer, 3, 99, false},
        {"pixel transfer with LY = LYC", 0x00, yub::lcd_transfer, 3, 0, true},
        {"first line after switching on", 0x00, yub::lcd_firstline, 0, 99, false},
        {"first line after switching on with LY = LYC", 0x00, yub::lcd_firstline, 0, 0, true},
        {"HBlank on colour hardware", 0xC0, yub::lcd_hblank, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m({0x18, 0xFE}, c.cgbflag);
        auto& gb = m.gb;
        gb.lcd.LY = 0;
        gb.lcd.LYC = c.lyc;
        gb.lcd.lcdstate = c.state;
        gb.setlcdmode(c.mode);
        gb.writemem(0xFF41, 0x00); // all sources off: the line is low
        gb.irq.IF = 0;
        gb.writemem(0xFF41, 0x00);
        EXPECT_EQ((gb.irq.IF >> 1) & 1, c.requested ? 1 : 0);
    }
}

TEST(LcdTiming, EnablingASourceWhoseConditionHolds) {
    // HBlank is a level the enable can catch; the OAM search is an event at the start of mode 2, so
    // enabling it during mode 2 requests nothing. Colour hardware: no STAT write request interferes.
    struct enablecase {
        const char* name;
        yub::tlcdstate state;
        uint8_t mode, stat;
        bool requested;
    };
    const enablecase cases[] = {
        {"mode-0 enable in HBlank", yub::lcd_hblank, 0, 0x08, true},
        {"mode-2 enable during OAM search", yub::lcd_oamsearch, 2, 0x20, false},
        {"mode-1 enable in VBlank", yub::lcd_vblankline, 1, 0x10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m({0x18, 0xFE}, 0xC0);
        auto& gb = m.gb;
        gb.lcd.LY = 10;
        gb.lcd.LYC = 99;
        gb.lcd.lcdstate = c.state;
        gb.setlcdmode(c.mode);
        gb.writemem(0xFF41, 0x00);
        gb.irq.IF = 0;
        gb.writemem(0xFF41, c.stat);
        EXPECT_EQ((gb.irq.IF >> 1) & 1, c.requested ? 1 : 0);
    }
}

TEST(OamDma, OamIsTheTransfersWhileItCopies) {
    // DMA from VRAM occupies only the video bus, but OAM itself reads 0xFF and ignores writes until
    // the transfer is done (mooneye oam_dma_timing, oam_dma_restart).
    machine m({0x3E, 0x80, 0xE0, 0x46,       // DMA from 0x8000
               0xFA, 0x00, 0xFE, 0x47,       // LD A,(0xFE00); LD B,A
               0x3E, 0x12, 0xEA, 0x01, 0xFE, // LD (0xFE01),0x12
               0x16, 0x32, 0x15, 0x20, 0xFD, // wait 50 x 4 M-cycles
               0xFA, 0x00, 0xFE, 0x4F,       // LD A,(0xFE00); LD C,A
               0xFA, 0x01, 0xFE, 0x5F,       // LD A,(0xFE01); LD E,A
               0x18, 0xFE});
    m.gb.settings.EmulateInaccVRAM = true;
    m.gb.vram()[0] = 0x34;
    m.gb.vram()[1] = 0x56;
    m.gb.runframe();
    EXPECT_EQ(m.gb.cpu.B, 0xFF);
    EXPECT_EQ(m.gb.cpu.C, 0x34);
    EXPECT_EQ(m.gb.cpu.E, 0x56) << "the CPU's write during the transfer was lost";
}

// A POP reads its bytes at M-cycles 1 and 2 of the instruction, also when the debugger steps one
// instruction per call: with SP at DIV the byte read must not depend on stepping (mooneye
// pop_timing runs with a breakpoint watch).
TEST(Stepping, StackReadsOfTheDividerMatchTheFreeRun) {
    struct tnohooks : yub::tgbdebughooks {
        int breakcheck(std::string&) override { return 0; }
        void breakhandler(const std::string&) override {}
    } hooks;
    std::vector<int> seen[2];
    for (bool stepping : {false, true})
        for (int nops = 0; nops < 70; ++nops) {
            machine m({0xAF, 0xE0, 0x04}); // XOR A; LDH (0x04),A: the divider starts again
            uint16_t at = 0x103;
            for (int i = 0; i < nops; ++i) m.cart->rom[at++] = 0x00;
            for (uint8_t b : {0x31, 0x04, 0xFF, 0xC1, 0x18, 0xFE}) m.cart->rom[at++] = b; // POP BC from DIV
            if (stepping) {
                m.gb.attachdebugger(&hooks);
                m.gb.sched.debugstep = 1;
            }
            m.gb.runframe();
            seen[stepping].push_back(m.gb.cpu.C);
        }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[0].front(), 0);
    EXPECT_EQ(seen[0].back(), 1) << "the range covers the divider's first step";
}

// The M-cycle after the DMA register write still belongs to the CPU: code running into OAM
// fetches the old byte there, and only the next fetch sees 0xFF (mooneye oam_dma_start).
TEST(OamDma, FirstCycleAfterTheWriteStillReadsTheOldOam) {
    struct tnohooks : yub::tgbdebughooks {
        int breakcheck(std::string&) override { return 0; }
        void breakhandler(const std::string&) override {}
    } hooks;
    for (bool stepping : {false, true}) {
        machine m({0xAF, 0xE0, 0x40,                     // LCD off: OAM stays readable
                   0x3E, 0x77, 0xEA, 0xFF, 0xFD,         // LD (HL),A at 0xFDFF (echo RAM)
                   0x3E, 0x04, 0xEA, 0x00, 0xFE,         // INC B at 0xFE00 (OAM)
                   0x06, 0x00, 0x3E, 0x80,               // LD B,0; LD A,0x80
                   0x21, 0x46, 0xFF, 0xC3, 0xFF, 0xFD}); // LD HL,0xFF46; JP 0xFDFF
        m.place(0x38, {0x48, 0x18, 0xFE});               // the 0xFF fetched next is RST 0x38: LD C,B
        m.gb.settings.EmulateInaccVRAM = true;
        if (stepping) {
            m.gb.attachdebugger(&hooks);
            m.gb.sched.debugstep = 1;
        }
        m.gb.runframe();
        EXPECT_EQ(m.gb.cpu.C, 1) << "stepping " << stepping;
    }
}

} // namespace

namespace {

// Colour console: a program in HRAM starts a transfer from the given page, waits as gbc-hw-tests
// dma_timing does (LD A,0x25; DEC A; JR NZ), then reads the address; the byte read and OAM byte 5.
struct tdmaresult {
    uint8_t read, oam5;
};
tdmaresult dmaread(uint8_t page, uint16_t address) {
    const uint8_t lo = uint8_t(address), hi = uint8_t(address >> 8);
    machine m({0xC3, 0x80, 0xFF}, 0x80);                            // JP 0xFF80
    const uint8_t program[] = {0x3E, page, 0xE0, 0x46,              // DMA from page
                               0x3E, 0x25, 0x3D, 0x20, 0xFD,        // wait
                               0xFA, lo,   hi,   0x4F, 0x18, 0xFE}; // LD A,(address); LD C,A
    std::memcpy(m.gb.hram(), program, sizeof program);
    m.gb.settings.EmulateInaccVRAM = true;
    for (int i = 0; i < 0x1000; ++i) {
        m.gb.wram()[i] = uint8_t(i < 160 ? i : 0xC0); // bank 0
        m.gb.banks.wrambankptr[i] = uint8_t(0xD0);    // bank 1
        m.cart->ram[size_t(i)] = uint8_t(i < 160 ? 0xA0 + (i & 0xF) : 0xAA);
    }
    m.gb.runframe();
    return {m.gb.cpu.C, m.gb.oam()[5]};
}

// A read of the bus the transfer uses gets the byte the DMA is copying at that moment (gbc-hw-tests
// dma_timing: 0x97 after the usual wait), OAM reads 0xFF, and other buses are free.
TEST(OamDma, ColourConsoleReadsOfTheBusyBusSeeTheByteBeingCopied) {
    EXPECT_EQ(dmaread(0xC0, 0xC100).read, 0x97);
    EXPECT_EQ(dmaread(0xC0, 0xE100).read, 0x97) << "the echo area is on the WRAM bus";
    EXPECT_EQ(dmaread(0xC0, 0xFE9F).read, 0xFF);
    EXPECT_EQ(dmaread(0x80, 0xC100).read, 0xC0) << "a transfer from VRAM leaves WRAM free";
}

// From the cartridge bus the transfer drives WRAM's address bit 12 as well, and pages above 0xDF
// read the cartridge RAM area (gbc-hw-tests dma_valid_sources_gbc).
TEST(OamDma, ColourConsoleSourcesOnTheCartridgeBus) {
    struct tcase {
        uint8_t page;
        uint16_t address;
        uint8_t expected;
    };
    for (const tcase& c : {tcase{0x00, 0xD100, 0xC0}, tcase{0xA0, 0xD100, 0xC0}, tcase{0xB0, 0xC100, 0xD0},
                           tcase{0xA0, 0xF100, 0xC0}, tcase{0xC0, 0xD100, 0x97}}) {
        EXPECT_EQ(dmaread(c.page, c.address).read, c.expected)
            << "page " << int(c.page) << " address " << c.address;
    }
    const tdmaresult e0 = dmaread(0xE0, 0x0000);
    EXPECT_EQ(e0.oam5, 0xA5) << "0xE0 copies from 0xA000";
    EXPECT_EQ(e0.read, 0xA7) << "and its bus is the cartridge's";
}

} // namespace

namespace {

// Units from the start of the frame to the DIV reset that follows a HALT woken by VBlank with IME
// off: the colour console leaves HALT for an LCD source one M-cycle later.
int32_t divresetafterhalt(uint8_t cgbflag) {
    // DI; LD A,1; LDH (FF),A; XOR A; LDH (0F),A; HALT; LDH (04),A; LDH (FF),A; HALT
    machine m({0xF3, 0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0x76, 0xE0, 0x04, 0xE0, 0xFF, 0x76}, cgbflag);
    for (int i = 0; i < 3; ++i) m.gb.runframe();
    const int32_t frame = 154 * 228 * 2;
    return ((m.gb.frameposition() - int32_t(m.gb.divideraccess())) % frame + frame) % frame;
}

TEST(LcdTiming, ColourConsoleLeavesHaltForTheLcdOneCycleLater) {
    // gbc-hw-tests lcd_irq_delay_timer_*, vbl_irq_delay_timer_*: a timer started right after such a
    // HALT runs one M-cycle (two units) later against the LCD on the colour console.
    EXPECT_EQ(divresetafterhalt(0x80) - divresetafterhalt(0x00), 2);
}

TEST(LcdTiming, StatWhereLine144Begins) {
    // Between LY becoming 144 and mode 1, the monochrome console's STAT shows mode 0 without line
    // 143's coincidence; the colour console keeps the coincidence flag until mode 1 shows
    // (gbc-hw-tests vbl_irq_delay_timer_*).
    struct statcase {
        const char* name;
        uint8_t cgbflag, lyc, stat;
    };
    const statcase cases[] = {
        {"monochrome, LYC 143", 0x00, 143, 0},
        {"colour, LYC 143", 0x80, 143, 4},
        {"colour, LYC elsewhere", 0x80, 99, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m({0x18, 0xFE}, c.cgbflag);
        auto& gb = m.gb;
        gb.lcd.LYC = c.lyc;
        // Line 143's HBlank, LY = LYC: the coincidence flag shows.
        gb.lcd.LY = 143;
        gb.lcd.lcdstate = yub::lcd_hblank;
        gb.setlcdmode(0);
        EXPECT_EQ(gb.readmem(0xFF41) & 7, c.lyc == 143 ? 4 : 0);
        // LY has become 144, mode 1 is not there yet.
        gb.lcd.LY = 144;
        gb.lcd.lcdstate = yub::lcd_vblankstart;
        gb.setlcdmode(0);
        EXPECT_EQ(gb.readmem(0xFF41) & 7, c.stat);
    }
}

} // namespace

namespace {

struct entryclock : yub::tgbdebughooks {
    yub::tgb* gb = nullptr;
    uint16_t at = 0;
    uint32_t clock = 0;
    bool hit = false;
    int breakcheck(std::string& d) override {
        d = "entry";
        if (!hit && currentaddress == at) hit = true, clock = gb->clock();
        return 0;
    }
    void breakhandler(const std::string&) override {}
};

// The clock at the first instruction of the handler for a HALT left with IME on, IE = ie, STAT's
// mode-1 source enabled.
uint32_t haltdispatchclock(uint8_t ie, uint16_t handler, uint8_t cgbflag) {
    // LD SP,0xD000; LD A,0x10; LDH (41),A; LD A,ie; LDH (FF),A; XOR A; LDH (0F),A; EI; HALT; JR -2
    machine m({0x31, 0x00, 0xD0, 0x3E, 0x10, 0xE0, 0x41, 0x3E, ie, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0x76,
               0x18, 0xFE},
              cgbflag);
    placespin(m, 0x40);
    placespin(m, 0x48);
    entryclock hooks;
    hooks.gb = &m.gb;
    hooks.at = handler;
    m.gb.attachdebugger(&hooks);
    m.gb.sched.debugstep = 1;
    for (int i = 0; i < 3 && !hooks.hit; ++i) m.gb.runframe();
    EXPECT_TRUE(hooks.hit);
    return hooks.clock;
}

} // namespace

// The VBlank interrupt and STAT's mode-1 interrupt are requested together. Leaving HALT for them
// takes the same time on the monochrome console; on the colour console the STAT sources take one
// more M-cycle to leave HALT and VBlank does not (mooneye vblank_stat_intr-C).
TEST(Scheduler, VBlankLeavesHaltWithoutTheColourConsolesStatDelay) {
    for (uint8_t cgbflag : {uint8_t(0x00), uint8_t(0x80)}) {
        SCOPED_TRACE(cgbflag);
        const uint32_t vblank = haltdispatchclock(0x01, 0x40, cgbflag);
        const uint32_t stat = haltdispatchclock(0x02, 0x48, cgbflag);
        EXPECT_EQ(stat - vblank, cgbflag ? 2u : 0u) << "one M-cycle is 2 units at single speed";
    }
}
