// Power-on state for each model: registers, I/O, LCD position and RAM fills.
#include "machinefixture.h"
#include <cstring>
#include <gtest/gtest.h>

using yubtest::machine;

namespace {

struct modelcase {
    const char* name;
    int systemmode;
    uint8_t cgbflag;
    uint16_t af, bc, de, hl;
    uint8_t gbcmode, gbchw, ly, p1;
};

TEST(PowerOn, RegistersAndModelForEachHardware) {
    const modelcase cases[] = {
        {"DMG cartridge, automatic", 3, 0x00, 0x01B0, 0x0013, 0x00D8, 0x014D, 0, 0, 0, 0xCF},
        {"GBC cartridge, automatic", 3, 0x80, 0x1180, 0x0000, 0xFF56, 0x000D, 1, 1, 144, 0xCF},
        {"DMG cartridge on GBC hardware", 1, 0x00, 0x1180, 0x0000, 0x0008, 0x007C, 0, 1, 148, 0xFF},
        {"GBC cartridge forced to DMG", 0, 0x80, 0x01B0, 0x0013, 0x00D8, 0x014D, 0, 0, 0, 0xCF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        yub::tcoresettings s;
        s.SystemMode = c.systemmode;
        machine m({0x18, 0xFE}, c.cgbflag, s);
        auto& cpu = m.gb.cpu;
        yub::packflags(cpu);
        EXPECT_EQ(cpu.AF(), c.af);
        EXPECT_EQ(cpu.BC(), c.bc);
        EXPECT_EQ(cpu.DE(), c.de);
        EXPECT_EQ(cpu.HL, c.hl);
        EXPECT_EQ(cpu.SP, 0xFFFE);
        EXPECT_EQ(cpu.PC, 0x0100);
        EXPECT_EQ(m.gb.model.gbcmode, c.gbcmode);
        EXPECT_EQ(m.gb.model.gbchw, c.gbchw);
        EXPECT_EQ(m.gb.readmem(0xFF44), c.ly);
        EXPECT_EQ(m.gb.readmem(0xFF00), c.p1);
        EXPECT_EQ(m.gb.readmem(0xFF47), 0xFC);
        EXPECT_EQ(m.gb.readmem(0xFF40), 0x91);
    }
}

TEST(PowerOn, SuperGameBoyRegisters) {
    // The SGB's boot program leaves A = 01 as the monochrome one, but F = 0, C = 14 and HL = C060,
    // whether the cartridge asks for SGB functions or not (mooneye boot_regs-sgb).
    for (bool sgbcart : {true, false}) {
        SCOPED_TRACE(sgbcart);
        yub::tcoresettings s;
        s.SystemMode = 2;
        machine m({0x18, 0xFE}, 0x00, s);
        if (sgbcart) m.cart->rom[0x146] = 0x03, m.cart->rom[0x14B] = 0x33; // SGB functions, new licensee
        m.gb.poweron();
        EXPECT_EQ(m.gb.model.sgbmode, sgbcart ? 1 : 0);
        auto& cpu = m.gb.cpu;
        yub::packflags(cpu);
        EXPECT_EQ(cpu.AF(), 0x0100);
        EXPECT_EQ(cpu.BC(), 0x0014);
        EXPECT_EQ(cpu.DE(), 0x0000);
        EXPECT_EQ(cpu.HL, 0xC060);
        EXPECT_EQ(cpu.SP, 0xFFFE);
        // Both P1 lines high after the header packets, no boot chime on channel 1 (mooneye
        // boot_hwio-S), and a longer boot program: DIV 0xD8 where the monochrome console's reads
        // 0xAB (boot_div-S).
        EXPECT_EQ(m.gb.readmem(0xFF00), 0xFF);
        EXPECT_EQ(m.gb.readmem(0xFF26), 0xF0);
        EXPECT_EQ(m.gb.readmem(0xFF04), 0xD8);
    }
}

TEST(PowerOn, MonochromeStartsAtTheEndOfLine153) {
    machine m;
    EXPECT_EQ(m.gb.readmem(0xFF0F), 0xE1);
    EXPECT_EQ(m.gb.readmem(0xFF41) & 3, 1) << "VBlank until line 0 begins";
    EXPECT_EQ(m.gb.readmem(0xFF46), 0xFF);
    EXPECT_EQ(m.gb.readmem(0xFF04), 0xAB);
}

TEST(PowerOn, ColourModeStartsInVBlankWithTheFlagSet) {
    machine m({0x18, 0xFE}, 0x80);
    EXPECT_EQ(m.gb.readmem(0xFF44), 144);
    EXPECT_EQ(m.gb.readmem(0xFF0F) & 1, 1);
    EXPECT_EQ(m.gb.readmem(0xFF41) & 3, 1);
    EXPECT_EQ(m.gb.readmem(0xFF68), 0xC0);
    EXPECT_EQ(m.gb.readmem(0xFF6A), 0xC1);
    EXPECT_EQ(m.gb.readmem(0xFF55), 0xFF);
}

TEST(PowerOn, ColourHardwareRunningMonochromeProgram) {
    yub::tcoresettings s;
    s.SystemMode = 1;
    machine m({0x18, 0xFE}, 0x00, s);
    EXPECT_EQ(m.gb.readmem(0xFF68), 0xC8);
    EXPECT_EQ(m.gb.readmem(0xFF6A), 0xD0);
}

TEST(PowerOn, TitleChecksumAndGbaDetection) {
    yub::tcoresettings s;
    s.SystemMode = 1;
    s.DetectGBA = true;
    // Licensee 0x01: B gets the sum of the title bytes, overriding the GBA flag.
    {
        machine m({0x18, 0xFE}, 0x00, s);
        EXPECT_EQ(m.gb.cpu.B, 1) << "no licensee: the GBA flag stays";
    }
    auto c = std::make_unique<yubtest::flatcart>();
    c->rom[0x14B] = 0x01;
    c->rom[0x134] = 0x10;
    c->rom[0x135] = 0x22;
    yub::tgb gb;
    gb.settings = s;
    gb.attachcart(std::move(c));
    gb.poweron();
    EXPECT_EQ(gb.cpu.B, 0x32);
}

TEST(PowerOn, FixedRamFill) {
    yub::tcoresettings s;
    s.UninitedWRAM = 1;
    s.WRAMinitvalue = "FF";
    machine m({0x18, 0xFE}, 0x00, s);
    for (uint16_t a : {0xC000, 0xCFFF, 0xD123, 0xDFFF, 0xFF80, 0xFFFE})
        EXPECT_EQ(m.gb.readmem(a), 0xFF) << std::hex << a;
}

TEST(PowerOn, RealisticFillIsNotUniformAndRepeatsWithTheSeed) {
    machine a;
    int ones = 0;
    for (int i = 0; i < 0x2000; ++i) ones += __builtin_popcount(a.gb.wram()[i]);
    EXPECT_GT(ones, 0x2000 * 8 / 4);
    EXPECT_LT(ones, 0x2000 * 8 * 3 / 4);
    // The same seed gives the same contents (input movies rely on it).
    yub::tgb g1, g2;
    g1.seedrandom(1), g2.seedrandom(1);
    g1.poweron(), g2.poweron();
    EXPECT_EQ(0, std::memcmp(g1.wram(), g2.wram(), 0x8000));
}

TEST(PowerOn, MonochromeOamStartsWithoutObjects) {
    machine m;
    for (int i = 0; i < 160; ++i) EXPECT_EQ(m.gb.oam()[i], 0) << i;
}

TEST(PowerOn, LogoTilesComeFromTheHeader) {
    auto c = std::make_unique<yubtest::flatcart>();
    c->rom[0x104] = 0xCE; // first logo byte: nibbles C then E
    yub::tgb gb;
    gb.attachcart(std::move(c));
    gb.poweron();
    EXPECT_EQ(gb.vram()[16], 0xF0); // nibble 0xC: bits 2, 3 -> bits 4-7
    EXPECT_EQ(gb.vram()[18], 0xF0);
    EXPECT_EQ(gb.vram()[20], 0xFC); // nibble 0xE
    EXPECT_EQ(gb.vram()[0x1904], 1);
    EXPECT_EQ(gb.vram()[0x1910], 25);
    EXPECT_EQ(gb.vram()[0x190], 0x3C);
}

} // namespace

namespace {

// The divider's phase after the colour console's boot program, in colour mode and for a monochrome
// cartridge: the program of gbc-hw-tests sys_clocks_init reads DIV, then counts INC B until a
// 4096 Hz timer started from TIMA = 0xFF interrupts. The console dumps read DIV 0x1E, 0x25 INCs in
// colour mode and 0x26, 0x2E INCs for a monochrome cartridge.
TEST(PowerOn, ColourConsoleDividerPhaseAfterTheBootProgram) {
    struct tcase {
        uint8_t cgbflag, div, incs;
    };
    for (const tcase& c : {tcase{0x80, 0x1E, 0x25}, tcase{0x00, 0x26, 0x2E}}) {
        yub::tcoresettings s;
        s.SystemMode = 1; // colour hardware
        machine m({0x00, 0xC3, 0x97, 0x01}, c.cgbflag, s);
        m.place(0x197, {0x21, 0x00, 0xC0, 0x3E, 0x0A, 0xEA, 0x00, 0xC0, // timing as the original
                        0xF0, 0x04, 0x22,                               // DIV to 0xC000
                        0x3E, 0xFF, 0xE0, 0x05, 0x3E, 0x04, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xE0, 0x06, 0x06,
                        0x00, 0x48, 0x50, 0x58, 0x3E, 0x00, 0xE0, 0x07, 0xFB, 0x3E, 0x04, 0xE0, 0x07});
        for (uint16_t a = 0x1BD; a < 0x300; ++a) m.cart->rom[a] = 0x04; // INC B
        m.place(0x50, {0x78, 0x18, 0xFE});                              // LD A,B
        m.gb.runframe();
        EXPECT_EQ(m.gb.wram()[0], c.div) << "cgb flag " << int(c.cgbflag);
        EXPECT_EQ(m.gb.cpu.A, c.incs) << "cgb flag " << int(c.cgbflag);
    }
}

} // namespace
