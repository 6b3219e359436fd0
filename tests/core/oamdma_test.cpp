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

namespace {

// A CPU write during a transfer, from a routine in high RAM: LD A,page; LDH (0x46),A; LD A,0x5A;
// LD (address),A; then a wait for the transfer's end. The monochrome console loses the write when it
// goes to the bus the transfer holds; the colour console's WRAM and cartridge buses are apart, and
// the cases below write to the one the transfer leaves free (gbc-hw-tests dma_timing, dma_restart).
TEST(OamDma, MonochromeWritesToTheBusyBusAreLost) {
    struct writecase {
        uint8_t cgbflag, page;
        uint16_t address;
        bool kept;
    };
    const writecase cases[] = {
        {0x00, 0xC0, 0xA010, false}, // cartridge RAM while WRAM is read: one external bus
        {0x00, 0xC0, 0xC110, false}, {0x00, 0xC0, 0x8010, true}, {0x00, 0x80, 0x8010, false},
        {0x00, 0x80, 0xC110, true},  {0x80, 0xC0, 0xA010, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "model " << int(c.cgbflag) << ", page 0x"
                                        << int(c.page) << ", write to 0x" << c.address);
        machine m({0xC3, 0x80, 0xFF}, c.cgbflag); // JP 0xFF80
        m.gb.writemem(0xFF40, 0x00);              // VRAM free for the CPU
        const uint8_t lo = uint8_t(c.address), hi = uint8_t(c.address >> 8);
        const uint8_t routine[] = {0x3E, c.page, 0xE0, 0x46, 0x3E, 0x5A, 0xEA, lo, hi,
                                   0x3E, 0x40,   0x3D, 0x20, 0xFD, 0x18, 0xFE}; // LD A,0x40; DEC A; JR NZ
        for (size_t i = 0; i < sizeof routine; ++i) m.gb.writemem(uint16_t(0xFF80 + i), routine[i]);
        m.gb.writemem(c.address, 0x00);
        m.gb.runframe();
        EXPECT_EQ(m.gb.debugread(c.address), c.kept ? 0x5A : 0x00);
    }
}

} // namespace
