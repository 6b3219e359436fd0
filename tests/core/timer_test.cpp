// Timer edge cases around the overflow and the counted divider bit, each a small program that stores
// what it reads into B (and IF into C). Programs start with DIV reset so the divider phase is known:
// LDH (0x04),A ends with the divider at 2 units, and every later instruction's timing follows.
#include "machinefixture.h"
#include <gtest/gtest.h>
#include <vector>

using yubtest::machine;

namespace {

struct timercase {
    const char* name;
    std::vector<uint8_t> program; // after the DIV reset; must end by storing the result in B
    uint8_t b;
    int ifbit; // expected IF bit 2 in C after the program
};

// LDH (0x04),A; XOR A; LDH (0x0F),A: divider reset, IF cleared.
const std::vector<uint8_t> prologue = {0xE0, 0x04, 0xAF, 0xE0, 0x0F};
// LDH A,(0x0F); LD C,A; JR -2
const std::vector<uint8_t> epilogue = {0xF0, 0x0F, 0x4F, 0x18, 0xFE};

struct result {
    uint8_t b, c;
};

result runprogram(const std::vector<uint8_t>& body) {
    machine m;
    std::vector<uint8_t> code = prologue;
    code.insert(code.end(), body.begin(), body.end());
    code.insert(code.end(), epilogue.begin(), epilogue.end());
    for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
    m.gb.runframe();
    m.gb.runframe();
    return {m.gb.cpu.B, m.gb.cpu.C};
}

TEST(Timer, OverflowReloadAndTheWritesAroundIt) {
    // Common start: TMA := 0x34, TIMA := 0xFE, TAC := 5 (8 units a step). Instruction timings put the
    // overflow at a known M-cycle; the NOP count moves the access across it.
    auto start = [](int nops) {
        std::vector<uint8_t> p = {0x3E, 0x34, 0xE0, 0x06, 0x3E, 0xFE, 0xE0, 0x05, 0x3E, 0x05, 0xE0, 0x07};
        p.insert(p.end(), size_t(nops), 0x00);
        return p;
    };
    auto readtima = [&](int nops) {
        auto p = start(nops);
        p.insert(p.end(), {0xF0, 0x05, 0x47}); // LDH A,(0x05); LD B,A
        return p;
    };
    // Find the first NOP count at which TIMA reads 0: the M-cycle of the overflow.
    int zero = -1;
    for (int n = 0; n < 12 && zero < 0; ++n) {
        if (runprogram(readtima(n)).b == 0x00) zero = n;
    }
    ASSERT_GE(zero, 1) << "TIMA never read 0 after its overflow";
    EXPECT_EQ(runprogram(readtima(zero - 1)).b, 0xFF);
    EXPECT_EQ(runprogram(readtima(zero + 1)).b, 0x34) << "TMA is loaded one M-cycle after the overflow";

    auto writeandread = [&](int nops, uint8_t reg, uint8_t value) {
        auto p = start(nops);
        // LD A,value; LDH (reg),A, with the write one M-cycle before the read of the next test point
        p.insert(p.end(), {0x3E, value, 0xE0, reg, 0xF0, 0x05, 0x47});
        return p;
    };
    // The write of LDH (n),A lies one M-cycle later than a read of LDH A,(n) started at the same
    // place, and LD A,n adds another: the write is at zero + 2 when started at zero - 2.
    const timercase cases[] = {
        {"TIMA write in the zero cycle cancels the reload and the interrupt",
         writeandread(zero - 2, 0x05, 0x7F), 0x7F, 0},
        // These reads fall after the next step, four M-cycles after the overflow: one more count.
        {"TIMA write in the reload cycle is lost", writeandread(zero - 1, 0x05, 0x7F), 0x35, 1},
        {"TMA write in the reload cycle reaches TIMA", writeandread(zero - 1, 0x06, 0x70), 0x71, 1},
        {"TMA write after the reload does not", writeandread(zero, 0x06, 0x70), 0x35, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const result r = runprogram(c.program);
        EXPECT_EQ(r.b, c.b);
        EXPECT_EQ((r.c >> 2) & 1, c.ifbit);
    }
}

TEST(Timer, DisablingWhileTheCountedBitIsHighCountsOnce) {
    // TIMA := 0, TMA := 0, TAC := 5, n NOPs, then disable the timer (TAC := 1) and read the frozen
    // TIMA, compared with a read of TIMA at the very cycle of the disabling write. The counted signal is
    // divider bit 2 (in units) AND the enable bit, high for two of every four M-cycles: disabling while it is
    // high counts once.
    auto program = [](int nops) {
        std::vector<uint8_t> p = {0xAF, 0xE0, 0x05, 0xE0, 0x06, 0x3E, 0x05, 0xE0, 0x07};
        p.insert(p.end(), size_t(nops), 0x00);
        p.insert(p.end(), {0x3E, 0x01, 0xE0, 0x07, 0xF0, 0x05, 0x47});
        return p;
    };
    int glitches = 0;
    for (int n = 0; n < 4; ++n) {
        // Reading right at the disable point instead (LD A,1 then LDH A,(0x05) at the write's cycle).
        std::vector<uint8_t> atwrite = {0xAF, 0xE0, 0x05, 0xE0, 0x06, 0x3E, 0x05, 0xE0, 0x07};
        atwrite.insert(atwrite.end(), size_t(n), 0x00);
        atwrite.insert(atwrite.end(), {0x3E, 0x01, 0xF0, 0x05, 0x47});
        const int before = runprogram(atwrite).b;
        const int frozen = runprogram(program(n)).b;
        EXPECT_TRUE(frozen == before || frozen == before + 1) << n;
        glitches += frozen - before;
    }
    EXPECT_EQ(glitches, 2) << "the signal is high in two of the four M-cycles of a step";
}

} // namespace

namespace {

// After a DIV write TIMA at 262 144 Hz first counts four M-cycles after the writing instruction, at
// either speed: the divider has counted the write's own M-cycle, one unit at double speed
// (gbc-hw-tests timer_init, whose console dump reads 1 1 1 1 2 2 2 2 for 0-7 NOPs at both speeds).
TEST(Timer, DivWriteLeavesTheSamePhaseAtBothSpeeds) {
    for (bool doublespeed : {false, true})
        for (int nops = 0; nops < 8; ++nops) {
            machine m({}, 0x80);
            std::vector<uint8_t> code;
            if (doublespeed) code = {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00}; // KEY1 := 1; STOP
            // TAC := 1; TMA := 0; TIMA := 0; DIV := 0; TAC := 5
            code.insert(code.end(), {0x3E, 0x01, 0xE0, 0x07, 0xAF, 0xE0, 0x06, 0xE0, 0x05, 0xE0, 0x04, 0x3E,
                                     0x05, 0xE0, 0x07});
            code.insert(code.end(), size_t(nops), 0x00);
            code.insert(code.end(), {0xF0, 0x05, 0x47, 0x18, 0xFE}); // LDH A,(0x05); LD B,A
            for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
            for (int f = 0; f < 4; ++f) m.gb.runframe(); // the speed switch pauses for two frames
            ASSERT_EQ(bool(m.gb.speed.doublespeed), doublespeed);
            EXPECT_EQ(m.gb.cpu.B, nops < 4 ? 1 : 2)
                << "double speed " << doublespeed << ", " << nops << " NOPs";
        }
}

} // namespace

namespace {

// The time of the last overflow moves with a DIV reset: when the restarted divider reaches the value
// it had at that overflow, TIMA must not read 0 again (gbc-hw-tests tac_set_timer_disabled, tima_set,
// tma_set).
TEST(Timer, AnOverflowBeforeADivResetIsNotSeenAgain) {
    for (int nops = 0; nops < 24; ++nops) {
        // TMA := 0; TIMA := 0xFF; TAC := 5: the overflow comes within 8 units.
        std::vector<uint8_t> p = {0xAF, 0xE0, 0x06, 0x3E, 0xFF, 0xE0, 0x05, 0x3E, 0x05, 0xE0, 0x07};
        p.insert(p.end(), 6, 0x00);
        // TAC := 4 (a step every 512 units); TIMA := 0x80; DIV := 0
        p.insert(p.end(), {0x3E, 0x04, 0xE0, 0x07, 0x3E, 0x80, 0xE0, 0x05, 0xE0, 0x04});
        p.insert(p.end(), size_t(nops), 0x00);
        p.insert(p.end(), {0xF0, 0x05, 0x47}); // LDH A,(0x05); LD B,A
        EXPECT_EQ(runprogram(p).b, 0x80) << nops << " NOPs after the reset";
    }
}

} // namespace

namespace {

// HALT with IME off, woken by the timer: the CPU runs on one M-cycle after the flag rises. After a
// DIV reset with TIMA = 0xF8 at 65 536 Hz, TIMA reads TMA (0x80) up to 11 NOPs after the HALT and
// 0x81 after 12, as the console's dump of gbc-hw-tests halt_exit_timings_ime_disabled shows.
TEST(Timer, HaltWithInterruptsOffResumesAfterTheOverflow) {
    for (int nops : {11, 12}) {
        std::vector<uint8_t> p = {
            0x3E, 0x80, 0xE0, 0x06, 0x3E, 0x02, 0xE0, 0x07, 0x3E, 0x06,
            0xE0, 0x07, 0xE0, 0x04, 0x3E, 0xF8, 0xE0, 0x05, 0xE0, 0x04, // TIMA := 0xF8; DIV := 0
            0x3E, 0x04, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F,                   // IE := timer; IF := 0
            0x76};                                                      // HALT
        p.insert(p.end(), size_t(nops), 0x00);
        p.insert(p.end(), {0xF0, 0x05, 0x47}); // LDH A,(0x05); LD B,A
        EXPECT_EQ(runprogram(p).b, nops == 11 ? 0x80 : 0x81) << nops << " NOPs";
    }
}

} // namespace

namespace {

// The CPU waits about 0x20000 clocks at a speed switch while the timer runs on: TIMA at 4096 Hz,
// started from 0 with the divider, reads 0x80 after a switch to double speed and again after one
// back (gbc-hw-tests speed_change_timing_coarse).
TEST(Timer, TheSpeedSwitchPauseCountsOnTheTimer) {
    machine m({}, 0x80);
    const std::vector<uint8_t> switchandread = {0xAF, 0xE0, 0x05, 0xE0, 0x04,       // TIMA := 0; DIV := 0
                                                0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00, // KEY1 := 1; STOP
                                                0xF0, 0x05};                        // LDH A,(0x05)
    std::vector<uint8_t> code = {0x3E, 0x04, 0xE0, 0x07};                           // TAC := 4
    code.insert(code.end(), switchandread.begin(), switchandread.end());
    code.push_back(0x47); // LD B,A
    code.insert(code.end(), switchandread.begin(), switchandread.end());
    code.insert(code.end(), {0x4F, 0x18, 0xFE}); // LD C,A
    for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
    for (int f = 0; f < 8; ++f) m.gb.runframe();
    EXPECT_FALSE(m.gb.speed.doublespeed);
    EXPECT_EQ(m.gb.cpu.B, 0x80) << "to double speed";
    EXPECT_EQ(m.gb.cpu.C, 0x80) << "back to normal speed";
}

} // namespace

namespace {

// Starting the stopped timer at 16384 Hz from the 65536 Hz setting: the colour console's selector
// glitches and TIMA counts once while the 65536 Hz divider bit is high, for an odd TIMA only while
// the 262144 Hz bit is high too; the monochrome console does not count (gbc-hw-tests
// tac_set_disabled). The program sets TAC := 2 and TIMA, resets DIV, waits n NOPs, writes TAC := 7
// and at once TAC := 2 again, and reads TIMA.
TEST(Timer, ColourSelectorGlitchWhenStartingAt16384Hz) {
    auto counted = [](uint8_t cgbflag, uint8_t tima, int nops) {
        machine m({}, cgbflag);
        std::vector<uint8_t> code = {0x3E, 0x02, 0xE0, 0x07, 0x3E, tima, 0xE0, 0x05, 0xE0, 0x04};
        code.insert(code.end(), size_t(nops), 0x00);
        code.insert(code.end(),
                    {0x3E, 0x07, 0xE0, 0x07, 0x3E, 0x02, 0xE0, 0x07, 0xF0, 0x05, 0x47, 0x18, 0xFE});
        for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
        m.gb.runframe();
        m.gb.runframe();
        return int(uint8_t(m.gb.cpu.B - tima));
    };
    // Sixteen write positions two units apart: one whole period of the 65536 Hz bit.
    struct phasecase {
        const char* name;
        uint8_t cgbflag, tima;
        int glitches;
    };
    const phasecase cases[] = {
        {"monochrome, even TIMA", 0x00, 0xFC, 0},
        {"monochrome, odd TIMA", 0x00, 0xFB, 0},
        {"colour, even TIMA", 0x80, 0xFC, 8},
        {"colour, odd TIMA", 0x80, 0xFB, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int glitches = 0;
        for (int n = 0; n < 16; ++n) {
            const int d = counted(c.cgbflag, c.tima, n);
            EXPECT_LE(d, 1) << n << " NOPs";
            glitches += d;
            // Where an odd TIMA counts, an even one counts too.
            if (c.cgbflag && (c.tima & 1) && d) {
                EXPECT_EQ(counted(c.cgbflag, uint8_t(c.tima + 1), n), 1) << n;
            }
        }
        EXPECT_EQ(glitches, c.glitches);
    }
}

} // namespace
