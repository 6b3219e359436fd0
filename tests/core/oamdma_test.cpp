// OAM DMA across HALT and the speed switch, seen through what the CPU reads from the source area
// during a transfer: the byte the DMA is copying then. The source 0xC000-0xC09F holds its own low
// address byte, so a read tells how far the transfer has come. The programs are those of gbc-hw-tests
// dma_copy_during_halt_speed, whose console dumps give the expected bytes.
#include "machinefixture.h"
#include <gtest/gtest.h>
#include <vector>

using yubtest::machine;

namespace {

struct dmarun {
    uint8_t d, e, b;
};

// Fills the source, puts the routine in high RAM, runs setup from 0x0100 and then CALL 0xFF80 with
// BC = 0xC000; the routine leaves its reads in D, E and B.
dmarun run(uint8_t cgbflag, const std::vector<uint8_t>& setup, const std::vector<uint8_t>& routine) {
    machine m({}, cgbflag);
    for (uint16_t i = 0; i < 0xA0; ++i) m.gb.writemem(uint16_t(0xC000 + i), uint8_t(i));
    for (size_t i = 0; i < routine.size(); ++i) m.gb.writemem(uint16_t(0xFF80 + i), routine[i]);
    std::vector<uint8_t> code = setup;
    // LD BC,0xC000; CALL 0xFF80; JR -2
    code.insert(code.end(), {0x01, 0x00, 0xC0, 0xCD, 0x80, 0xFF, 0x18, 0xFE});
    for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
    for (int f = 0; f < 4; ++f) m.gb.runframe(); // the speed switch pauses for two frames
    EXPECT_EQ(m.gb.cpu.PC, 0x100 + code.size() - 2) << "the routine returned";
    return {m.gb.cpu.D, m.gb.cpu.E, m.gb.cpu.B};
}

// After the read: LD A,0x14; DEC A; JR NZ,-3 (about 80 M-cycles), LD A,(BC); LD B,A; the same loop
// again to let the transfer end; RET.
const std::vector<uint8_t> tail = {0x3E, 0x14, 0x3D, 0x20, 0xFD, 0x0A, 0x47,
                                   0x3E, 0x14, 0x3D, 0x20, 0xFD, 0xC9};

// The transfer stands still while the CPU is halted: the read after a timer ends the HALT sees the
// byte six M-cycles on from the read before it, not the forty the HALT lasted.
TEST(OamDma, StandsStillWhileTheCpuIsHalted) {
    // DIV, TIMA, TMA := 0; TAC := 2, then 6 (65536 Hz); DIV := 0, TIMA := 0xFC: an overflow in four steps.
    const std::vector<uint8_t> setup = {0xAF, 0xE0, 0x04, 0xE0, 0x05, 0xE0, 0x06, 0x3E, 0x02, 0xE0, 0x07,
                                        0x3E, 0x06, 0xE0, 0x07, 0x3E, 0xFC, 0xE0, 0x04, 0xE0, 0x05};
    // XOR A; LDH (0x0F),A; LD A,B; LDH (0x46),A; LD A,4; LDH (0xFF),A; LD A,(BC); LD D,A; HALT; NOP;
    // LD A,(BC); LD E,A
    std::vector<uint8_t> routine = {0xAF, 0xE0, 0x0F, 0x78, 0xE0, 0x46, 0x3E, 0x04,
                                    0xE0, 0xFF, 0x0A, 0x57, 0x76, 0x00, 0x0A, 0x5F};
    routine.insert(routine.end(), tail.begin(), tail.end());
    for (uint8_t cgbflag : {0x00, 0x80}) {
        SCOPED_TRACE(cgbflag ? "colour" : "monochrome");
        const dmarun r = run(cgbflag, setup, routine);
        EXPECT_EQ(r.d, 0x05);
        EXPECT_EQ(r.e, 0x0B);
        EXPECT_EQ(r.b, 0x5F);
    }
}

// Through the speed switch's pause the transfer waits too, and then copies a byte every M-cycle of
// the new speed.
TEST(OamDma, WaitsThroughTheSpeedSwitchAndGoesOnAtTheNewSpeed) {
    // IE := 0; P1 := 0xFF; KEY1 := 1
    const std::vector<uint8_t> setup = {0xAF, 0xE0, 0xFF, 0x3E, 0xFF, 0xE0, 0x00, 0x3E, 0x01, 0xE0, 0x4D};
    // LD A,B; LDH (0x46),A; LD A,(BC); LD D,A; STOP; LD A,(BC); LD E,A
    std::vector<uint8_t> routine = {0x78, 0xE0, 0x46, 0x0A, 0x57, 0x10, 0x00, 0x0A, 0x5F};
    routine.insert(routine.end(), tail.begin(), tail.end());
    const dmarun r = run(0x80, setup, routine);
    EXPECT_EQ(r.d, 0x00) << "the transfer has not taken the bus yet";
    EXPECT_EQ(r.e, 0x05);
    EXPECT_EQ(r.b, 0x59);
}

} // namespace
