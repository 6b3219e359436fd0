// The memory map as the CPU sees it: echo areas, banked WRAM and VRAM, register masks, unmapped and
// blocked addresses.
#include "machinefixture.h"
#include <gtest/gtest.h>

using yubtest::machine;

namespace {

// Value of the cartridge header's colour flag for a colour-only game. The program passed beside
// it, 18 FE, is a jump to itself.
constexpr uint8_t cgbonly = 0xC0;

// An echo address is the original plus 0x2000, so 0xF456 reaches 0xD456 in whichever bank is
// selected. Writes are tried in both directions, and the final switch to bank 1 shows that the
// echo follows the bank register.
TEST(Bus, EchoAreasFollowBankZeroAndTheSwitchableBank) {
    machine m({0x18, 0xFE}, cgbonly);
    auto& gb = m.gb;
    gb.writemem(0xFF70, 3);
    gb.writemem(0xC123, 0x11);
    gb.writemem(0xD456, 0x33);
    EXPECT_EQ(gb.readmem(0xE123), 0x11) << "0xE000-0xEFFF mirrors bank 0";
    EXPECT_EQ(gb.readmem(0xF456), 0x33) << "0xF000-0xFDFF mirrors the switchable bank";
    gb.writemem(0xF456, 0x44);
    EXPECT_EQ(gb.readmem(0xD456), 0x44);
    gb.writemem(0xE123, 0x22);
    EXPECT_EQ(gb.readmem(0xC123), 0x22);
    gb.writemem(0xFF70, 1);
    EXPECT_NE(gb.readmem(0xD456), 0x44);
    EXPECT_NE(gb.readmem(0xF456), 0x44);
}

TEST(Bus, WramBankZeroSelectsBankOne) {
    machine m({0x18, 0xFE}, cgbonly);
    auto& gb = m.gb;
    gb.writemem(0xFF70, 1);
    gb.writemem(0xD000, 0x5A);
    gb.writemem(0xFF70, 0);
    // The register reads back the 0 that was written, with its five unused bits as 1, although
    // bank 1 is what is mapped.
    EXPECT_EQ(gb.readmem(0xFF70), 0xF8);
    EXPECT_EQ(gb.readmem(0xD000), 0x5A);
    gb.writemem(0xFF70, 0x0F); // only three bits are kept
    EXPECT_EQ(gb.readmem(0xFF70), 0xFF);
    EXPECT_EQ(gb.banks.wrambank, 7);
}

TEST(Bus, SvbkAndVbkAreIgnoredOutsideColourMode) {
    machine m; // monochrome cartridge, monochrome hardware
    auto& gb = m.gb;
    gb.writemem(0xD000, 0x12);
    gb.writemem(0xFF70, 2);
    gb.writemem(0xFF4F, 1);
    // If the write of 2 to the bank register had taken effect, this would read another bank and
    // miss the 0x12.
    EXPECT_EQ(gb.readmem(0xD000), 0x12);
    EXPECT_EQ(gb.readmem(0xFF70), 0xFF);
    EXPECT_EQ(gb.readmem(0xFF4F), 0xFF);
    EXPECT_EQ(gb.readmem(0xFF4D), 0xFF) << "KEY1 reads 0xFF outside colour mode";
}

TEST(Bus, VramBanksInColourMode) {
    machine m({0x18, 0xFE}, cgbonly);
    auto& gb = m.gb;
    // Turns off the blocking of video memory by display mode, so the accesses below do not depend
    // on the current scanline position. The call to updatevidaccess puts the changed setting into
    // effect.
    gb.settings.EmulateInaccVRAM = false;
    gb.updatevidaccess();
    gb.writemem(0x8000, 0xAA);
    gb.writemem(0xFF4F, 1);
    // Bit 0 is the bank and the other bits read as 1, so bank 1 gives 0xFF and bank 0 gives 0xFE.
    EXPECT_EQ(gb.readmem(0xFF4F), 0xFF);
    EXPECT_EQ(gb.readmem(0x8000), 0x00);
    gb.writemem(0x9FFF, 0xBB);
    gb.writemem(0xFF4F, 0);
    EXPECT_EQ(gb.readmem(0xFF4F), 0xFE);
    EXPECT_EQ(gb.readmem(0x8000), 0xAA);
    EXPECT_EQ(gb.readmem(0x9FFF), 0x00);
    // Bank 1 starts at offset 0x2000, and 0x9FFF lies 0x1FFF into it, which gives 0x3FFF.
    EXPECT_EQ(gb.vram()[0x3FFF], 0xBB);
}

// Separates the hardware from the mode: gbchw is 1 while gbcmode is 0, and the registers follow
// one or the other.
TEST(Bus, VbkReadsOnColourHardwareRunningAMonochromeProgram) {
    yub::tcoresettings s;
    s.SystemMode = 1; // colour hardware in any case
    machine m({0x18, 0xFE}, 0x00, s);
    EXPECT_EQ(m.gb.model.gbchw, 1);
    EXPECT_EQ(m.gb.model.gbcmode, 0);
    EXPECT_EQ(m.gb.readmem(0xFF4F), 0xFE);
    EXPECT_EQ(m.gb.readmem(0xFF4D), 0xFF);
    // The spare registers: 0xFF72, 0xFF73 and 0xFF75's bits 4-6 stay, 0xFF74 is colour mode's only.
    for (uint16_t a : {0xFF72, 0xFF73, 0xFF74, 0xFF75}) m.gb.writemem(a, 0x3C);
    EXPECT_EQ(m.gb.readmem(0xFF72), 0x3C);
    EXPECT_EQ(m.gb.readmem(0xFF73), 0x3C);
    EXPECT_EQ(m.gb.readmem(0xFF74), 0xFF);
    // Of 0x3C just 0x30 falls in bits 4-6, and the fixed bits 0x8F are read on top: 0x30 | 0x8F =
    // 0xBF.
    EXPECT_EQ(m.gb.readmem(0xFF75), 0xBF);
}

// IE keeps all eight bits written, though only the low five enable anything (mooneye
// unused_hwio-GS); IF keeps five and reads the others as 1.
TEST(Bus, InterruptRegisterBits) {
    machine m;
    auto& gb = m.gb;
    gb.writemem(0xFFFF, 0xFF);
    EXPECT_EQ(gb.readmem(0xFFFF), 0xFF);
    gb.writemem(0xFFFF, 0xE0);
    EXPECT_EQ(gb.readmem(0xFFFF), 0xE0);
    gb.writemem(0xFF0F, 0xFF);
    EXPECT_EQ(gb.readmem(0xFF0F), 0xFF);
    EXPECT_EQ(gb.irq.IF, 0x1F);
    gb.writemem(0xFF0F, 0x00);
    EXPECT_EQ(gb.readmem(0xFF0F), 0xE0);
}

// One write, and the value expected back on each kind of hardware.
struct maskcase {
    uint16_t address;
    uint8_t written;
    uint8_t dmg, cgb;
};

TEST(Bus, RegisterReadMasksAndUnmappedAddresses) {
    const maskcase cases[] = {
        {0xFF03, 0x00, 0xFF, 0xFF},
        {0xFF08, 0x00, 0xFF, 0xFF},
        {0xFF4C, 0x00, 0xFF, 0xFF},
        {0xFF57, 0x00, 0xFF, 0xFF},
        {0xFF7F, 0x00, 0xFF, 0xFF},
        {0xFF07, 0x00, 0xF8, 0xF8},
        {0xFF02, 0x00, 0x7E, 0x7C},
        {0xFF6C, 0x00, 0xFF, 0xFE},
        {0xFF56, 0x00, 0xFF, 0x3E},
        {0xFF50, 0x00, 0xFF, 0xFF},
        // The colour console's spare registers keep what is written (mooneye unused_hwio-C).
        {0xFF72, 0x5A, 0xFF, 0x5A},
        {0xFF73, 0xA5, 0xFF, 0xA5},
        {0xFF74, 0x12, 0xFF, 0x12},
        {0xFF75, 0x00, 0xFF, 0x8F},
        {0xFF75, 0xFF, 0xFF, 0xFF},
        {0xFF75, 0x20, 0xFF, 0xAF},
    };
    // Both machines are shared by all cases, so earlier writes stay in effect; 0xFF75 is written
    // three times in a row, and each read must show the latest value.
    machine dmg;
    machine cgb({0x18, 0xFE}, cgbonly);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
        dmg.gb.writemem(c.address, c.written);
        cgb.gb.writemem(c.address, c.written);
        EXPECT_EQ(dmg.gb.readmem(c.address), c.dmg);
        EXPECT_EQ(cgb.gb.readmem(c.address), c.cgb);
    }
}

TEST(Bus, UnusableAreaDependsOnHardware) {
    machine dmg;
    machine cgb({0x18, 0xFE}, cgbonly);
    // With the blocking on, the result would depend on the display mode and not on the hardware.
    dmg.gb.settings.EmulateInaccVRAM = cgb.gb.settings.EmulateInaccVRAM = false;
    dmg.gb.updatevidaccess();
    cgb.gb.updatevidaccess();
    dmg.gb.writemem(0xFEA1, 0x77);
    EXPECT_EQ(dmg.gb.readmem(0xFEA1), 0x00);
    cgb.gb.writemem(0xFEA1, 0x77);
    EXPECT_EQ(cgb.gb.readmem(0xFEA1), 0x77);
    EXPECT_EQ(cgb.gb.readmem(0xFEA9), 0x77) << "each 0x20-byte row shows the same 8 bytes four times";
    EXPECT_EQ(cgb.gb.readmem(0xFEC1), 0x00) << "the next row is another 8 bytes";
}

TEST(Bus, PaletteDataWriteWhileBlockedStillAdvancesTheIndex) {
    machine m({0x18, 0xFE}, cgbonly);
    auto& gb = m.gb;
    // Bit 7 asks for auto-increment and bit 6 always reads as 1, so index 0 reads back as 0xC0 and
    // index 1 as 0xC1.
    gb.writemem(0xFF68, 0x80 | 0x3F); // auto-increment from the last byte: wraps to 0
    gb.lcd.palblocked = 1;
    const uint8_t before = gb.palram[0x3F];
    // Inverting the old byte guarantees that a write which got through would be noticed.
    gb.writemem(0xFF69, uint8_t(before ^ 0xFF));
    EXPECT_EQ(gb.palram[0x3F], before);
    EXPECT_EQ(gb.readmem(0xFF68), 0xC0);
    gb.lcd.palblocked = 0;
    gb.writemem(0xFF69, 0x12);
    EXPECT_EQ(gb.palram[0], 0x12);
    EXPECT_EQ(gb.readmem(0xFF68), 0xC1);
    gb.writemem(0xFF6A, 0x05); // no auto-increment
    gb.writemem(0xFF6B, 0x34);
    gb.writemem(0xFF6B, 0x56);
    // Object palettes follow the 64 bytes of background palettes in palram. With no auto-increment
    // both writes hit index 5, so the second value remains.
    EXPECT_EQ(gb.palram[64 + 5], 0x56);
    EXPECT_EQ(gb.readmem(0xFF6B), 0x56);
}

TEST(Bus, BootRomOffWithoutABootRomDoesNothing) {
    machine m;
    const uint8_t before = m.gb.readmem(0x0000);
    m.gb.writemem(0xFF50, 1);
    EXPECT_EQ(m.gb.banks.bootromsize, 0u);
    EXPECT_EQ(m.gb.readmem(0x0000), before);
}

TEST(Bus, VramAndOamBlockedDuringPixelTransfer) {
    machine m;
    auto& gb = m.gb;
    gb.settings.EmulateInaccVRAM = true;
    // The state is set by hand, without running the CPU, so updatevidaccess must be called after
    // each change to recompute what is blocked.
    gb.lcd.lcdstate = yub::lcd_transfer; // mode 3
    gb.updatevidaccess();
    gb.writemem(0x8000, 0x99);
    EXPECT_EQ(gb.readmem(0x8000), 0xFF);
    EXPECT_EQ(gb.readmem(0xFE00), 0xFF);
    gb.lcd.lcdstate = yub::lcd_hblank; // HBlank
    gb.updatevidaccess();
    EXPECT_EQ(gb.readmem(0x8000), 0x00) << "the write during mode 3 was lost";
    gb.lcd.lcdstate =
        yub::lcd_oamsearchend; // last M-cycle of mode 2: reads already blocked on the monochrome hardware
    gb.updatevidaccess();
    EXPECT_EQ(gb.readmem(0x8000), 0xFF);
    gb.writemem(0x8000, 0x42);
    // The byte can be checked just after leaving mode 2, since reads there still return 0xFF.
    gb.lcd.lcdstate = yub::lcd_hblank;
    gb.updatevidaccess();
    EXPECT_EQ(gb.readmem(0x8000), 0x42) << "writes are still open in the last M-cycle of mode 2";
}

TEST(Bus, CartridgeAreasGoThroughTheCartridge) {
    machine m;
    m.cart->rom[0x4567] = 0x66;
    EXPECT_EQ(m.gb.readmem(0x4567), 0x66);
    // Cartridge RAM starts at 0xA000, so 0xA010 is offset 0x10 in the cartridge's own array.
    m.gb.writemem(0xA010, 0x5C);
    EXPECT_EQ(m.cart->ram[0x10], 0x5C);
    EXPECT_EQ(m.gb.readmem(0xA010), 0x5C);
}

// Uses a bare tgb instead of the fixture, which would insert a cartridge.
TEST(Bus, EmptySlotReadsOpenBus) {
    yub::tgb gb;
    gb.poweron();
    EXPECT_EQ(gb.readmem(0x0100), 0xFF);
    EXPECT_EQ(gb.readmem(0xA000), 0xFF);
    gb.writemem(0x2000, 1); // ignored by the empty slot
    EXPECT_EQ(gb.readmem(0x4000), 0xFF);
}

} // namespace
