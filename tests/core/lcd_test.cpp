// The LCD timeline as a program sees it: how long mode 3 lasts on a line with fine scroll and
// sprites, when STAT shows mode 0 and when the mode-0 interrupt is requested. Each case switches the
// LCD off, sets up OAM and SCX, switches it on, waits a counted number of NOPs and reads a register
// into HRAM, as the hardware tests it follows do.
#include "machinefixture.h"
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

using yubtest::machine;

namespace {

void append(std::vector<uint8_t>& p, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) p.push_back(b);
}

struct sprite {
    uint8_t y, x;
};

// XOR A; LDH (40),A; LD HL,FE00; (LD A,n; LDI (HL),A) x 4 per sprite; LD A,scx; LDH (43),A;
// [LD A,stat; LDH (41),A]; LD A,93; LDH (40),A; then `nops` M-cycles before an LDH A,(reg) whose
// read lands `nops` + 2 M-cycles after the LCDC write, LDH (80),A; JR -2. With `clearif`, IF is
// cleared 100 M-cycles after the LCDC write (in line 0's HBlank), inside the counted cycles.
std::vector<uint8_t> program(uint8_t scx, const std::vector<sprite>& sprites, int nops, uint8_t reg,
                             int stat = -1, bool clearif = false) {
    std::vector<uint8_t> p = {0xAF, 0xE0, 0x40, 0x21, 0x00, 0xFE};
    for (const sprite& s : sprites)
        for (uint8_t b : {s.y, s.x, uint8_t(0), uint8_t(0)}) p.insert(p.end(), {0x3E, b, 0x22});
    p.insert(p.end(), {0x3E, scx, 0xE0, 0x43});
    if (stat >= 0) p.insert(p.end(), {0x3E, uint8_t(stat), 0xE0, 0x41});
    p.insert(p.end(), {0x3E, 0x93, 0xE0, 0x40});
    int left = nops;
    if (clearif) {
        p.insert(p.end(), 100, 0x00);
        p.insert(p.end(), {0xAF, 0xE0, 0x0F}); // XOR A; LDH (0F),A: 4 M-cycles
        left -= 104;
    }
    p.insert(p.end(), size_t(left), 0x00);
    p.insert(p.end(), {0xF0, reg, 0xE0, 0x80, 0x18, 0xFE});
    return p;
}

uint8_t run(const std::vector<uint8_t>& code) {
    machine m;
    for (size_t i = 0; i < code.size(); ++i) m.cart->rom[0x100 + i] = code[i];
    m.gb.runframe();
    m.gb.runframe();
    return m.gb.debugread(0xFF80);
}

struct stepcase {
    const char* name;
    uint8_t scx;
    std::vector<sprite> sprites;
    int lastmode3; // NOPs after the LCDC write at which STAT still reads mode 3 on line 1
};

// Line 1 is the first full line after switching on. Every extra dot of mode 3 counts: fine scroll
// 0-3 ends it in the same M-cycle, 4-7 one later; a sprite costs its whole fetch, 6 dots plus up to
// 5 more when it sits at the start of a tile. From the monochrome console (gbmicrotest
// ppu_sprite0_scx*, sprite_0, sprite_1, sprite4_*).
TEST(LcdTimeline, ModeZeroShowsAfterTheWholeModeThreeExtension) {
    const stepcase cases[] = {
        {"no extension", 0, {}, 173},
        {"fine scroll 3", 3, {}, 173},
        {"fine scroll 4", 4, {}, 174},
        {"fine scroll 7", 7, {}, 174},
        {"sprite at x 0 (11 dots)", 0, {{16, 8}}, 175},
        {"sprite at x 1 (10 dots)", 0, {{16, 9}}, 175},
        {"four sprites at tile starts (44 dots)", 0, {{16, 8}, {16, 16}, {16, 24}, {16, 32}}, 184},
        {"four sprites 4 dots into their tiles (28 dots)", 0, {{16, 12}, {16, 20}, {16, 28}, {16, 36}}, 180},
        {"four sprites 7 dots into their tiles (24 dots)", 0, {{16, 15}, {16, 23}, {16, 31}, {16, 39}}, 179},
    };
    for (const stepcase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(program(c.scx, c.sprites, c.lastmode3, 0x41)), 0x83);
        EXPECT_EQ(run(program(c.scx, c.sprites, c.lastmode3 + 1, 0x41)), 0x80);
    }
}

// When the extension ends on an M-cycle's last dot (3 dots of fine scroll here), STAT shows mode 0
// one M-cycle before the mode-0 interrupt is requested (gbmicrotest ppu_sprite0_scx3_b against
// hblank_int_scx3_if_a).
TEST(LcdTimeline, ModeZeroInterruptLagsTheStatChangeByOneMCycleAfterThreeExtraDots) {
    EXPECT_EQ(run(program(3, {}, 174, 0x41)), 0x80);
    EXPECT_EQ(run(program(3, {}, 174, 0x0F, 0x08, true)) & 0x02, 0x00);
    EXPECT_EQ(run(program(3, {}, 175, 0x0F, 0x08, true)) & 0x02, 0x02);
    // With no such dot both come in the same M-cycle.
    EXPECT_EQ(run(program(2, {}, 173, 0x41)), 0x83);
    EXPECT_EQ(run(program(2, {}, 173, 0x0F, 0x08, true)) & 0x02, 0x00);
    EXPECT_EQ(run(program(2, {}, 174, 0x41)), 0x80);
    EXPECT_EQ(run(program(2, {}, 174, 0x0F, 0x08, true)) & 0x02, 0x02);
}

// XOR A; LDH (40),A; LD A,lyc; LDH (45),A; LD A,91; LDH (40),A; `nops` NOPs; LDH A,(reg);
// LDH (80),A; JR -2.
std::vector<uint8_t> lycprogram(uint8_t lyc, int nops, uint8_t reg) {
    std::vector<uint8_t> p;
    append(p, {0xAF, 0xE0, 0x40, 0x3E, lyc, 0xE0, 0x45, 0x3E, 0x91, 0xE0, 0x40});
    p.resize(p.size() + size_t(nops), 0x00);
    append(p, {0xF0, reg, 0xE0, 0x80, 0x18, 0xFE});
    return p;
}

// XOR A; LDH (40),A; LD A,scx; LDH (43),A; LD A,08; LDH (41),A; LD A,02; LDH (FF),A; LD A,91;
// LDH (40),A; 120 NOPs (into line 1's mode 2); XOR A; LDH (0F),A; HALT (woken by line 1's mode-0
// request, IME off); `nops` NOPs; LDH A,(44); LDH (80),A; JR -2.
std::vector<uint8_t> haltprogram(uint8_t scx, int nops) {
    std::vector<uint8_t> p;
    append(p, {0xAF, 0xE0, 0x40, 0x3E, scx, 0xE0, 0x43, 0x3E, 0x08, 0xE0, 0x41, 0x3E, 0x02, 0xE0, 0xFF, 0x3E,
               0x91, 0xE0, 0x40});
    p.resize(p.size() + 120, 0x00);
    append(p, {0xAF, 0xE0, 0x0F, 0x76});
    p.resize(p.size() + size_t(nops), 0x00);
    append(p, {0xF0, 0x44, 0xE0, 0x80, 0x18, 0xFE});
    return p;
}

// A halted CPU is woken by the mode-0 request at the M-cycle in which the extension's last dot falls
// or after it: fine scroll 1-4 brings LY's increment one M-cycle closer to the wake-up, 5-7 two
// (mooneye hblank_ly_scx_timing-GS).
TEST(LcdTimeline, HaltedCpuWakesFromModeZeroInWholeMCyclesRoundedUp) {
    auto firstline2 = [](uint8_t scx) {
        for (int n = 30; n < 70; ++n)
            if (run(haltprogram(scx, n)) == 2) return n;
        return -1;
    };
    const int base = firstline2(0);
    ASSERT_GE(base, 31) << "LY never reached 2 or was 2 at once";
    EXPECT_EQ(run(haltprogram(0, base - 1)), 1);
    const int closer[8] = {0, 1, 1, 1, 1, 2, 2, 2};
    for (uint8_t scx = 1; scx < 8; ++scx)
        EXPECT_EQ(base - firstline2(scx), closer[scx]) << "SCX " << int(scx);
}

// LD HL,FE00; XOR A; LDH (40),A; LD A,F0; LD (HL),A; LD A,91; LDH (40),A; `nops` NOPs; then
// LD (HL),A (a write of 0x91) or LD A,(HL); wait for mode 0; LD A,(HL) when writing; LDH (80),A.
std::vector<uint8_t> oamprogram(int nops, bool write) {
    std::vector<uint8_t> p;
    append(p, {0x21, 0x00, 0xFE, 0xAF, 0xE0, 0x40, 0x3E, 0xF0, 0x77, 0x3E, 0x91, 0xE0, 0x40});
    p.resize(p.size() + size_t(nops), 0x00);
    if (write) {
        // LD (HL),A; LDH A,(41); AND 3; JR NZ,-6; LD A,(HL)
        append(p, {0x77, 0xF0, 0x41, 0xE6, 0x03, 0x20, 0xFA, 0x7E});
    } else {
        append(p, {0x7E});
    }
    append(p, {0xE0, 0x80, 0x18, 0xFE});
    return p;
}

// OAM is closed from a line's first M-cycle to the end of mode 3, but the monochrome console still
// takes CPU writes in that first M-cycle and in the last M-cycle of mode 2 (gbmicrotest
// oam_write_l0_e, oam_write_l1_a to _f); reads stay closed there.
TEST(LcdTimeline, OamWritesGetThroughAtTheEdgesOfModeTwo) {
    struct oamcase {
        const char* name;
        int nops;
        uint8_t oam;
    };
    const oamcase cases[] = {
        {"line 0 HBlank", 61, 0x91},
        {"line 1, first M-cycle", 111, 0x91},
        {"line 1, mode 2", 112, 0xF0},
        {"line 1, mode 2 until its last M-cycle", 130, 0xF0},
        {"line 1, last M-cycle of mode 2", 131, 0x91},
        {"line 1, mode 3", 132, 0xF0},
        {"line 1, end of mode 3", 174, 0xF0},
        {"line 1, HBlank", 175, 0x91},
    };
    for (const oamcase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(oamprogram(c.nops, true)), c.oam);
    }
    EXPECT_EQ(run(oamprogram(111, false)), 0xFF) << "line 1, first M-cycle";
    EXPECT_EQ(run(oamprogram(131, false)), 0xFF) << "line 1, last M-cycle of mode 2";
    EXPECT_EQ(run(oamprogram(61, false)), 0xF0) << "line 0 HBlank";
}

// Line 153 on the monochrome console: LY reads 153 for one M-cycle, then 0. The coincidence flag is
// clear in that M-cycle, compares 153 in the next, is clear for one more and then compares 0; line 0
// begins showing mode 0 with the flag kept (gbmicrotest line_153_ly_*, line_153_lyc0_stat_timing_*,
// line_153_lyc153_stat_timing_*).
TEST(LcdTimeline, Line153OnTheMonochromeConsole) {
    int at153 = -1;
    for (int n = 17430; n < 17450; ++n)
        if (run(lycprogram(0, n, 0x44)) == 153) {
            EXPECT_EQ(at153, -1) << "LY reads 153 for more than one M-cycle";
            at153 = n;
        }
    ASSERT_GE(at153, 0) << "LY never reads 153";
    EXPECT_EQ(run(lycprogram(0, at153 - 1, 0x44)), 152);
    EXPECT_EQ(run(lycprogram(0, at153 + 1, 0x44)), 0);
    struct statcase {
        uint8_t lyc;
        int after; // M-cycles after LY first reads 153
        uint8_t stat;
    };
    const statcase cases[] = {
        {153, 0, 0x81}, {153, 1, 0x85}, {153, 2, 0x81}, {153, 113, 0x81}, {153, 114, 0x80},
        {0, 1, 0x81},   {0, 2, 0x81},   {0, 3, 0x85},   {0, 113, 0x85},   {0, 114, 0x84},
        {0, 115, 0x86}, {1, 228, 0x80}, {1, 229, 0x86},
    };
    for (const statcase& c : cases) {
        SCOPED_TRACE(testing::Message() << "LYC " << int(c.lyc) << ", " << c.after << " M-cycles in");
        EXPECT_EQ(run(lycprogram(c.lyc, at153 + c.after, 0x41)), c.stat);
    }
}

} // namespace

namespace {

// Switched off, the LCD keeps its LY = LYC result and the request line with it; switching on
// compares LY 0 afresh and requests the interrupt only when the result rises (mooneye
// stat_lyc_onoff, rounds 2 and 4).
TEST(LcdTimeline, CoincidenceAcrossSwitchingOffAndOn) {
    struct onoffcase {
        const char* name;
        bool matchwhenoff;
        bool requested;
    };
    const onoffcase cases[] = {
        {"flag set when switched off, still set at LY 0", true, false},
        {"flag clear when switched off, set at LY 0", false, true},
    };
    for (const onoffcase& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        m.gb.runframe();
        m.gb.writemem(0xFF45, c.matchwhenoff ? m.gb.lcd.LY : uint8_t(m.gb.lcd.LY + 1));
        m.gb.writemem(0xFF41, 0x40);
        m.gb.writemem(0xFF40, 0x00);
        EXPECT_EQ(m.gb.readmem(0xFF41) & 4, c.matchwhenoff ? 4 : 0) << "the flag is kept";
        m.gb.writemem(0xFF0F, 0x00);
        m.gb.writemem(0xFF45, 0x00);
        EXPECT_EQ(m.gb.readmem(0xFF41) & 4, c.matchwhenoff ? 4 : 0) << "LYC changes nothing while off";
        m.gb.writemem(0xFF40, 0x80);
        EXPECT_EQ(m.gb.readmem(0xFF41) & 4, 4);
        EXPECT_EQ(m.gb.readmem(0xFF0F) & 2, c.requested ? 2 : 0);
    }
}

} // namespace

namespace {

// From line 0x42's HBlank (LYC = 0x43, IF cleared) to mode 3 of line 0x43: the HBlank source ends
// as LY = LYC starts to hold. With the OAM source enabled the request line never drops and nothing
// is requested (mooneye stat_irq_blocking); without it the coincidence raises it again.
TEST(LcdTimeline, LineStartRequestsOnlyWhenTheLineDropped) {
    struct blockcase {
        uint8_t stat;
        uint8_t requested;
    };
    for (const blockcase& c : {blockcase{0x78, 0x00}, blockcase{0x48, 0x02}}) {
        SCOPED_TRACE(testing::Message() << "STAT sources " << std::hex << int(c.stat));
        machine m({0x3E, c.stat, 0xE0, 0x41,                         // LD A,stat; LDH (41),A
                   0xF0, 0x44,   0xFE, 0x42, 0x20, 0xFA,             // wait for LY = 0x42
                   0x3E, 0x43,   0xE0, 0x45,                         // LYC = 0x43
                   0xF0, 0x41,   0xE6, 0x03, 0x20, 0xFA,             // wait for mode 0
                   0xAF, 0xE0,   0x0F,                               // IF = 0
                   0xF0, 0x41,   0xE6, 0x03, 0xFE, 0x03, 0x20, 0xF8, // wait for mode 3
                   0xF0, 0x0F,   0xE0, 0x80, 0x18, 0xFE});           // LDH A,(0F); LDH (80),A; JR -2
        m.gb.runframe();
        m.gb.runframe();
        EXPECT_EQ(m.gb.debugread(0xFF80) & 0x02, c.requested);
    }
}

} // namespace

namespace {

// A state's frame position places it back on the same step of line 153 (the position a save state
// carries for older readers; whole M-cycles at single speed).
TEST(LcdTimeline, Line153StepsComeBackFromTheirFramePosition) {
    struct poscase {
        bool colour;
        yub::tlcdstate state;
        uint8_t ly;
        int32_t vidtime;
    };
    const poscase cases[] = {
        {false, yub::lcd_line153, 153, 2},   {false, yub::lcd_line153cmp, 0, 2},
        {false, yub::lcd_line153gap, 0, 2},  {false, yub::lcd_line153ly0, 0, 222},
        {false, yub::lcd_line153ly0, 0, 40}, {true, yub::lcd_line153, 153, 4},
        {true, yub::lcd_line153, 153, 2},    {true, yub::lcd_line153ly0, 0, 224},
        {true, yub::lcd_line153ly0, 0, 40},
    };
    for (const poscase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.colour ? "colour" : "monochrome") << " state " << int(c.state)
                                        << " vidtime " << c.vidtime);
        machine m({0x18, 0xFE}, c.colour ? 0x80 : 0x00);
        auto& lcd = m.gb.lcd;
        lcd.lcdstate = c.state;
        lcd.LY = c.ly;
        lcd.vidtime = c.vidtime;
        lcd.STAT = (lcd.STAT & ~3u) | 1;
        lcd.lcdpos = m.gb.frameposition();
        lcd.lcdstate = yub::lcd_underived;
        m.gb.resync(); // places the LCD from its frame position
        EXPECT_EQ(lcd.lcdstate, c.state);
        EXPECT_EQ(lcd.vidtime, c.vidtime);
    }
}

} // namespace

namespace {

// What the renderer is handed at each drawn line: the write log of that line.
struct tlogrecorder : yub::tgbdraw {
    std::vector<std::vector<yub::tlinewrite>> lines;
    void drawline(int line) override {
        (void)line;
        lines.emplace_back(lcd->linewritelog.begin(), lcd->linewritelog.begin() + lcd->linewritecount);
    }
};

} // namespace

// The object palettes and the window's place are read during pixel transfer: a program writing one
// of them in a loop finds each write of mode 3 in the line's log, stamped 7 M-cycles (14 units)
// apart, each taking up the value the one before left.
TEST(LcdWriteLog, TheObjectPalettesAndTheWindowPlaceAreLoggedDuringPixelTransfer) {
    for (uint8_t reg : {0x48, 0x49, 0x4A, 0x4B}) {
        SCOPED_TRACE(testing::Message() << "register FF" << std::hex << int(reg));
        machine m({0xAF, 0xE0, reg, 0x3C, 0x18, 0xFB}); // XOR A; loop: LDH (reg),A; INC A; JR loop
        tlogrecorder rec;
        m.gb.attachrenderer(&rec);
        m.gb.runframe();
        m.gb.runframe();
        ASSERT_GT(rec.lines.size(), 100u);
        int logged = 0;
        for (const auto& l : rec.lines) {
            for (size_t i = 0; i < l.size(); ++i) {
                EXPECT_EQ(l[i].address, 0xFF00u + reg);
                EXPECT_EQ(l[i].newvalue, (l[i].oldvalue + 1) & 0xFF);
                if (i > 0) {
                    EXPECT_EQ(l[i].oldvalue, l[i - 1].newvalue);
                    EXPECT_EQ(l[i - 1].stamp - l[i].stamp, 14);
                }
            }
            logged += int(l.size());
        }
        // Mode 3 of at least 172 dots holds six of the loop's 28-dot writes on every line.
        EXPECT_GE(logged, 6 * 100);
    }
}
