// GBC HBlank DMA as the colour console shows it through HDMA1-HDMA5 (gbc-hw-tests hdma_start*).
#include "machinefixture.h"
#include <gtest/gtest.h>
#include <vector>

using yubtest::machine;

namespace {

// A colour-mode machine with the LCD on and an HBlank DMA of 20 blocks from 0x0000 to 0x8000 started
// in VBlank (where a frame ends), so no block has been copied yet.
struct hdmamachine {
    machine m{{0x18, 0xFE}, 0x80};
    hdmamachine() {
        m.gb.writemem(0xFF40, 0x80);
        m.gb.runframe();
        m.gb.runframe();
        EXPECT_EQ(m.gb.lcd.STAT & 3, 1);
        for (uint16_t a = 0xFF51; a <= 0xFF54; ++a) m.gb.writemem(a, 0x00);
        m.gb.writemem(0xFF55, 0x93);
    }
};

TEST(Hdma, SourceAndDestinationRegistersAreWriteOnly) {
    hdmamachine h;
    h.m.gb.writemem(0xFF53, 0x92);
    for (uint16_t a = 0xFF51; a <= 0xFF54; ++a) EXPECT_EQ(h.m.gb.readmem(a), 0xFF) << a;
    EXPECT_EQ(h.m.gb.debugread(0xFF53), 0x92) << "the debugger still sees the destination";
}

TEST(Hdma, StoppingReadsBackTheLengthWritten) {
    for (uint8_t written : {0x00, 0x0F}) {
        hdmamachine h;
        EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x13);
        h.m.gb.writemem(0xFF55, written);
        EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x80 | written);
    }
}

TEST(Hdma, SwitchingTheLcdOffOutsideHBlankCopiesABlock) {
    hdmamachine h;
    h.m.gb.writemem(0xFF40, 0x00);
    EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x12);
    h.m.gb.writemem(0xFF40, 0x80);
    EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x12) << "switching on copies nothing";
}

} // namespace

namespace {

// A general DMA of n blocks holds the CPU for 8n M-cycles at normal speed (16n at double speed) and
// one more (gbc-hw-tests gdma_timing_fine). The program writes HDMA5 (or, as the baseline, a high-RAM
// byte with the same instruction), waits some NOPs and reads TIMA at 262 144 Hz; the first NOP count
// at which the read reaches a value moves by the DMA's length.
TEST(Hdma, GeneralDmaHoldsTheCpuItsLengthAndOneMCycle) {
    auto firstreaching = [](bool doublespeed, bool dma, uint8_t blocks) {
        for (int nops = 0; nops < 80; ++nops) {
            machine m({}, 0x80);
            std::vector<uint8_t> code;
            if (doublespeed) code = {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00}; // KEY1 := 1; STOP
            // HDMA1-4 := 0 (0x0000 to 0x8000); TIMA := 0; TAC := 5; DIV := 0; LD A,blocks - 1
            code.insert(code.end(), {0xAF, 0xE0, 0x51, 0xE0, 0x52, 0xE0, 0x53, 0xE0, 0x54, 0xE0, 0x05, 0x3E,
                                     0x05, 0xE0, 0x07, 0xE0, 0x04, 0x3E, uint8_t(blocks - 1)});
            code.insert(code.end(), {0xE0, uint8_t(dma ? 0x55 : 0x80)}); // LDH (0x55),A or (0x80),A
            code.insert(code.end(), size_t(nops), 0x00);
            code.insert(code.end(), {0xF0, 0x05, 0x47, 0x18, 0xFE}); // LDH A,(0x05); LD B,A
            for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
            for (int f = 0; f < 4; ++f) m.gb.runframe();
            if (m.gb.cpu.B >= 20) return nops;
        }
        return -1;
    };
    struct lengthcase {
        bool doublespeed;
        uint8_t blocks;
        int cycles;
    };
    for (const lengthcase& c : {lengthcase{false, 1, 9}, lengthcase{false, 2, 17}, lengthcase{true, 1, 17},
                                lengthcase{true, 2, 33}}) {
        SCOPED_TRACE(testing::Message()
                     << (c.doublespeed ? "double speed, " : "normal speed, ") << int(c.blocks) << " blocks");
        const int base = firstreaching(c.doublespeed, false, c.blocks);
        ASSERT_GE(base, c.cycles) << "the baseline leaves room for the DMA";
        EXPECT_EQ(base - firstreaching(c.doublespeed, true, c.blocks), c.cycles);
    }
}

} // namespace

namespace {

// From 0xE000 up the DMA reads cartridge RAM from 0xA000 up, not the echo of WRAM (gbc-hw-tests
// hdma_valid_sources); below it, WRAM as the CPU sees it.
TEST(Hdma, SourcesFromTheEchoAreaReadCartridgeRam) {
    struct sourcecase {
        uint16_t source;
        uint8_t first; // the byte the first copied address holds
    };
    for (const sourcecase c : {sourcecase{0xE000, 0xA0}, sourcecase{0xF100, 0xB1}, sourcecase{0xC000, 0xC0},
                               sourcecase{0xD100, 0xD1}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "source 0x" << c.source);
        machine m({0x18, 0xFE}, 0x80);
        auto& gb = m.gb;
        for (unsigned a = 0xA000; a < 0xE000; ++a) gb.writemem(uint16_t(a), uint8_t((a >> 8) + (a & 0x0F)));
        gb.writemem(0xFF51, uint8_t(c.source >> 8));
        gb.writemem(0xFF52, uint8_t(c.source));
        gb.writemem(0xFF53, 0x00);
        gb.writemem(0xFF54, 0x00);
        gb.writemem(0xFF55, 0x00); // one block, at once
        EXPECT_EQ(gb.readmem(0xFF55), 0xFF);
        for (uint16_t i = 0; i < 16; ++i)
            EXPECT_EQ(gb.debugread(uint16_t(0x8000 + i)), uint8_t(c.first + i)) << i;
    }
}

} // namespace

namespace {

// While the CPU is halted the HBlanks pass without a block; after it wakes the transfer goes on
// (gbc-hw-tests hdma_halt, whose console dump reads HDMA5 0x13 before and after a HALT that waits
// from line 4 for VBlank).
TEST(Hdma, NoBlocksWhileTheCpuIsHalted) {
    hdmamachine h;
    auto& gb = h.m.gb;
    // IF := 0; IE := VBlank; HALT; NOP; LDH A,(0x55); LD B,A; then past VBlank into the next frame's
    // lines: LD E,2; LD C,0; DEC C; JR NZ,-3; DEC E; JR NZ,-7 (about 18 lines); LDH A,(0x55); LD D,A;
    // JR -2
    h.m.place(0x150, {0xAF, 0xE0, 0x0F, 0x3E, 0x01, 0xE0, 0xFF, 0x76, 0x00, 0xF0, 0x55, 0x47, 0x1E, 0x02,
                      0x0E, 0x00, 0x0D, 0x20, 0xFD, 0x1D, 0x20, 0xF8, 0xF0, 0x55, 0x57, 0x18, 0xFE});
    gb.cpu.PC = 0x150;
    for (int f = 0; f < 3; ++f) gb.runframe();
    EXPECT_EQ(gb.cpu.B, 0x13) << "no block through a whole frame of HALT";
    EXPECT_LT(gb.cpu.D, 0x13) << "blocks again once the CPU runs";
}

} // namespace
