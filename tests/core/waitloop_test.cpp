// The wait-loop detector: which loops it finds and refuses, when it forgets them, and a run with it
// on giving the same machine as a run with it off.
#include "cart/camera.h"
#include "cartfixture.h"
#include "core/gb.h"
#include "core/waitloop.h"
#include <gtest/gtest.h>

using namespace yub;

namespace {

// An MBC1 cartridge of 8 banks with RAM, its code placed by the test, in a powered-on machine.
struct loopmachine {
    std::vector<uint8_t> rom = carttest::makerom(0x03, 0x02, 0x02);
    tgb gb;
    tcartmbcbase* cart = nullptr;

    void place(size_t offset, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rom[offset++] = b;
    }
    tmemblock image() const {
        tmemblock b(rom.size());
        std::copy(rom.begin(), rom.end(), b.data());
        return b;
    }
    void start(std::unique_ptr<tcartmbcbase> c = nullptr) {
        std::string messages;
        if (!c) c = loadromimage(rom.data(), rom.size(), messages, nullptr, nullptr);
        ASSERT_TRUE(c) << messages;
        cart = c.get();
        gb.attachcart(std::move(c));
        gb.poweron();
    }
    // The check as a line end in the analysing part of the frame would make it.
    twaitloopresult checkat(uint16_t pc) {
        gb.cpu.PC = pc;
        gb.cpu.clkopc = 0;
        gb.cpu.HALT = 0;
        return gb.waitloop().check(pc, 0);
    }
};

struct loopcase {
    const char* name;
    std::vector<uint8_t> code; // at 0x0150
    int jump;                  // -1: no loop
    int period;
    uint8_t watch;
};

TEST(WaitLoop, LoopsFoundAndRefusedInBankZero) {
    const loopcase cases[] = {
        {"jr to itself", {0x18, 0xFE}, 0x150, 3, watch_none},
        {"wait for line 144", {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA}, 0x154, 8, watch_ly},
        {"wait for a mode (and 3 only here)",
         {0xF0, 0x41, 0xE6, 0x03, 0xFE, 0x01, 0x20, 0xF8},
         0x156,
         10,
         watch_stat},
        {"wait for the coincidence bit", {0xF0, 0x41, 0xCB, 0x57, 0x28, 0xFA}, 0x154, 8, watch_stat},
        {"a flag in work RAM", {0xFA, 0x00, 0xC0, 0xA7, 0x28, 0xFA}, 0x154, 8, watch_none},
        {"bit test of A, jp back", {0xF0, 0x80, 0xCB, 0x7F, 0xCA, 0x50, 0x01}, 0x154, 9, watch_none},
        {"cp (hl) after ld hl,nn", {0x21, 0x44, 0xFF, 0xBE, 0x20, 0xFA}, 0x154, 8, watch_ly},
        {"the joypad register", {0xF0, 0x00, 0xFE, 0x0F, 0x20, 0xFA}, -1, 0, 0},
        {"video RAM", {0xFA, 0x00, 0x80, 0xA7, 0x28, 0xFA}, -1, 0, 0},
        {"OAM, which the LCD takes away", {0xFA, 0x00, 0xFE, 0xA7, 0x28, 0xFA}, -1, 0, 0},
        {"a call in the body", {0xCD, 0x00, 0x02, 0xA7, 0x28, 0xFA}, -1, 0, 0},
        {"a write in the body", {0xEA, 0x00, 0xC0, 0xA7, 0x28, 0xFA}, -1, 0, 0},
        {"an increment in the body", {0x3C, 0xFE, 0x10, 0x20, 0xFB}, -1, 0, 0},
        {"bit test of (hl)", {0x21, 0x00, 0xC0, 0xCB, 0x46, 0x28, 0xF9}, -1, 0, 0},
        {"cp (hl) without ld hl,nn", {0xBE, 0x20, 0xFD}, -1, 0, 0},
        {"a forward branch only", {0x20, 0x02, 0x00, 0x00}, -1, 0, 0},
        {"a branch 17 bytes back",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,
          0xEF},
         -1,
         0,
         0},
    };
    for (const loopcase& c : cases) {
        loopmachine m;
        size_t o = 0x150;
        for (uint8_t b : c.code) m.rom[o++] = b;
        m.start();
        const twaitloopresult r = m.checkat(0x150);
        EXPECT_EQ(r.jump, c.jump) << c.name;
        if (c.jump < 0) {
            EXPECT_EQ(m.gb.waitloop().distanceat(0x150), 254) << c.name << ": remembered as no loop";
            continue;
        }
        EXPECT_EQ(r.period, c.period) << c.name;
        EXPECT_EQ(r.lcdwatch, c.watch) << c.name;
        // Cached for every address of the loop: a check anywhere in it finds it without analysing.
        const int analyses = m.gb.waitloop().analyses;
        for (int a = 0x150; a <= c.jump; ++a) {
            EXPECT_EQ(m.gb.waitloop().distanceat(uint32_t(a)), c.jump - a) << c.name;
            m.gb.cpu.PC = uint16_t(a);
            EXPECT_EQ(m.gb.waitloop().check(uint16_t(a), 2).jump, c.jump) << c.name;
        }
        EXPECT_EQ(m.gb.waitloop().analyses, analyses) << c.name;
    }
}

TEST(WaitLoop, OnlyCartridgeRomInTheFirstFourBanksHasLoops) {
    loopmachine m;
    for (size_t bank : {1, 3, 4}) m.place(bank * 0x4000 + 0x10, {0x18, 0xFE});
    m.start();
    m.cart->writerom(0x2000, 1);
    EXPECT_EQ(m.checkat(0x4010).jump, 0x4010);
    EXPECT_EQ(m.gb.waitloop().distanceat(0x4010), 0) << "bank 1 at linear offset 0x4010";
    m.cart->writerom(0x2000, 3);
    EXPECT_EQ(m.checkat(0x4010).jump, 0x4010);
    EXPECT_EQ(m.gb.waitloop().distanceat(3 * 0x4000 + 0x10), 0);
    m.cart->writerom(0x2000, 4);
    EXPECT_EQ(m.checkat(0x4010).jump, -1) << "bank 4 is past the cache";
    // Work RAM, and the CPU halted.
    m.gb.writemem(0xC000, 0x18), m.gb.writemem(0xC001, 0xFE);
    EXPECT_EQ(m.checkat(0xC000).jump, -1);
    m.cart->writerom(0x2000, 1);
    m.gb.cpu.PC = 0x4010;
    m.gb.cpu.HALT = 1;
    EXPECT_EQ(m.gb.waitloop().check(0x4010, 0).jump, -1);
}

TEST(WaitLoop, AnalysesOnlyOnTheSamplingRuleAndWhenSwitchedOn) {
    loopmachine m;
    m.place(0x150, {0x18, 0xFE});
    m.gb.settings.WaitloopDetect = false;
    m.start();
    EXPECT_EQ(m.checkat(0x150).jump, -1);
    EXPECT_EQ(m.gb.waitloop().distanceat(0x150), 255);
    m.gb.settings.WaitloopDetect = true;
    m.gb.cpu.PC = 0x150;
    EXPECT_EQ(m.gb.waitloop().check(0x150, 2).jump, -1) << "line 2 of an even frame does not analyse";
    EXPECT_EQ(m.gb.waitloop().check(0x150, 32).jump, 0x150);
    // A whole frame of checks as the LCD makes them: at most five analyses.
    loopmachine n;
    for (int i = 0; i < 16; ++i) n.place(0x150 + 2 * size_t(i), {0x20, 0x02}); // forward branches: no loops
    n.start();
    for (int ly = 0; ly < 154; ly += 2) {
        n.gb.cpu.PC = uint16_t(0x150 + 2 * ((ly / 2) % 16));
        n.gb.waitloop().check(n.gb.cpu.PC, ly);
    }
    EXPECT_LE(n.gb.waitloop().analyses, 5);
    EXPECT_GT(n.gb.waitloop().analyses, 0);
}

TEST(WaitLoop, WhatTheCpuSeesMustBeTheImage) {
    // A mapper that says bank 2 while bank 1 is mapped: the bytes at the linear offset it names are
    // not what the CPU runs, so nothing is cached or reported.
    struct lyingcart : tcartmbcbase {
        using tcartmbcbase::tcartmbcbase;
        int getbank(uint16_t a) override { return a >= 0x4000 && a < 0x8000 ? 2 : tcartmbcbase::getbank(a); }
    };
    loopmachine m;
    m.place(0x4000 + 0x10, {0x18, 0xFE}); // bank 1
    auto c = std::make_unique<lyingcart>(uint32_t(m.rom.size()), 0u, false);
    c->setrom(m.image());
    m.start(std::move(c));
    EXPECT_EQ(m.checkat(0x4010).jump, -1);
    EXPECT_EQ(m.gb.waitloop().distanceat(2 * 0x4000 + 0x10), 254) << "remembered as no loop";

    // A multicart's outer bank changes what an offset holds: found on the analysing check only.
    struct multi : tcartmbcbase {
        using tcartmbcbase::tcartmbcbase;
        bool multicart() const override { return true; }
    };
    loopmachine n;
    n.place(0x150, {0x18, 0xFE});
    auto mc = std::make_unique<multi>(uint32_t(n.rom.size()), 0u, false);
    mc->setrom(n.image());
    n.start(std::move(mc));
    EXPECT_EQ(n.checkat(0x150).jump, 0x150);
    EXPECT_EQ(n.gb.waitloop().distanceat(0x150), 255);
    EXPECT_EQ(n.gb.waitloop().check(0x150, 2).jump, -1);

    // The boot ROM over the cartridge's first bytes.
    loopmachine b;
    b.place(0x50, {0x18, 0xFE});
    b.start();
    b.gb.banks.bootromsize = 0x100;
    EXPECT_EQ(b.checkat(0x50).jump, -1);
}

TEST(WaitLoop, CartridgeRamOnlyWhereReadsKeepStill) {
    const std::vector<uint8_t> code = {0xFA, 0x00, 0xA0, 0xA7, 0x28, 0xFA}; // ld a,(a000); and a; jr z
    loopmachine plain;
    std::copy(code.begin(), code.end(), plain.rom.begin() + 0x150);
    plain.start();
    EXPECT_EQ(plain.checkat(0x150).jump, 0x154);
    // A camera's status register changes while nothing writes it.
    loopmachine camera;
    camera.rom = carttest::makerom(0xFC, 0x02, 0x03);
    size_t o = 0x150;
    for (uint8_t b : code) camera.rom[o++] = b;
    camera.start();
    ASSERT_TRUE(dynamic_cast<tcartcamera*>(camera.cart));
    EXPECT_EQ(camera.checkat(0x150).jump, -1);
}

TEST(WaitLoop, FindingsAreForgottenWhenTheBytesMayHaveChanged) {
    loopmachine m;
    m.place(0x150, {0x18, 0xFE});
    m.start();
    auto found = [&] { return m.gb.waitloop().distanceat(0x150) == 0; };
    const std::function<void()> changes[] = {
        [&] { m.gb.romchanged(); }, // cheats, the debugger
        [&] { m.gb.resync(); },     // a state was loaded
        [&] { m.start(); },         // a ROM was loaded
    };
    for (const auto& change : changes) {
        m.checkat(0x150);
        ASSERT_TRUE(found());
        m.gb.cpu.waitloop_seen = 1;
        change();
        EXPECT_FALSE(found());
        EXPECT_EQ(m.gb.cpu.waitloop_armed, 0);
        EXPECT_EQ(m.gb.cpu.waitloop_seen, 0);
    }
    // Switched off, a change of the bytes keeps what was found (the setting's reset empties it).
    m.checkat(0x150);
    m.gb.settings.WaitloopDetect = false;
    m.gb.romchanged();
    EXPECT_TRUE(found());
    m.gb.waitloop().reset();
    EXPECT_FALSE(found());
}

// A program that polls LY and counts frames in work RAM, run with the detector on and off.
TEST(WaitLoop, SkippingChangesNothingAMachineShows) {
    auto run = [](bool on) {
        loopmachine m;
        // 0150: ld a,91 / ldh (40),a / 0154: ldh a,(44) / cp 90 / jr nz,0154 /
        // 015A: ldh a,(44) / cp 90 / jr z,015A / ld hl,c000 / inc (hl) / jr 0154
        m.place(0x100, {0x00, 0xC3, 0x50, 0x01});
        m.place(0x150, {0x3E, 0x91, 0xE0, 0x40, 0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, 0xF0,
                        0x44, 0xFE, 0x90, 0x28, 0xFA, 0x21, 0x00, 0xC0, 0x34, 0x18, 0xEE});
        m.gb.settings.WaitloopDetect = on;
        m.start();
        int armed = 0;
        for (int f = 0; f < 120; ++f) {
            m.gb.runframe();
            armed += m.gb.waitloopslastframe();
        }
        cpustate c = m.gb.cpu;
        packflags(c);
        return std::tuple{c.PC, c.AF(), c.HL, m.gb.clock(), m.gb.readmem(0xC000), m.gb.lcd.LY, armed};
    };
    auto off = run(false), on = run(true);
    EXPECT_EQ(std::get<6>(off), 0);
    EXPECT_GT(std::get<6>(on), 100 * 60) << "most even lines find the CPU in a loop";
    EXPECT_EQ(std::get<4>(on), std::get<4>(off));
    EXPECT_GT(std::get<4>(on), 100);
    std::get<6>(on) = std::get<6>(off) = 0;
    EXPECT_EQ(on, off);
}

} // namespace

// A CPU waiting in a confirmed loop runs its cycles late, across the LCD steps that leave LY alone;
// interrupts, HDMA blocks, the double speed and the loop's exit must still meet it at the same
// clock. Each program runs 40 frames with the detector on and off; every frame ends alike.
struct owedcase {
    const char* name;
    uint8_t cgbflag;
    std::vector<uint8_t> setup; // at 0x0150, ends with jp to the main part
};

TEST(WaitLoop, OwedCyclesMeetInterruptsAndDmaAtTheSameClock) {
    const std::vector<uint8_t> jpmain = {0xC3, 0x80, 0x01};
    // Every setup starts with LYC = 147, a blank line, whose coincidence one loop takes as an
    // interrupt right after LY changes while the CPU owes its cycles through the lines before.
    auto with = [&](std::vector<uint8_t> v) {
        v.insert(v.begin(), {0x3E, 0x93, 0xE0, 0x45});
        v.insert(v.end(), jpmain.begin(), jpmain.end());
        return v;
    };
    // HDMA: 128 HBlank blocks from 0x4000 to VRAM 0x8000, set before the LCD is on.
    const std::vector<uint8_t> hdma = {0x3E, 0x40, 0xE0, 0x51, 0xAF, 0xE0, 0x52, 0xE0,
                                       0x53, 0xE0, 0x54, 0x3E, 0xFF, 0xE0, 0x55};
    const std::vector<uint8_t> doublespeed = {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00};
    std::vector<uint8_t> both = doublespeed;
    both.insert(both.end(), hdma.begin(), hdma.end());
    const owedcase cases[] = {
        {"monochrome", 0x00, with({})},
        {"colour", 0x80, with({})},
        {"colour double speed", 0x80, with(doublespeed)},
        {"colour with HDMA", 0x80, with(hdma)},
        {"double speed with HDMA", 0x80, with(both)},
    };
    struct frame {
        uint16_t pc, af, bc, de, hl, sp;
        uint32_t clock;
        std::array<uint8_t, 8> ram;
        uint8_t div, tima, ly, stat, hdma5;
        uint32_t vramsum;
        bool operator==(const frame&) const = default;
    };
    for (const owedcase& k : cases) {
        // The loops: LY against 0x90 (NZ), a work RAM flag, LY against 0x99 (never left: only the
        // interrupts stop it, at any point of a line), LY at least 5 (NC: through the blank lines
        // and line 153, left at line 0).
        static const char* const variants[] = {"polling LY for 0x90", "polling work RAM",
                                               "polling LY for 0x99", "polling LY below 5"};
        for (int variant = 0; variant < 4; ++variant) {
            auto run = [&](bool on) {
                loopmachine m;
                m.rom[0x143] = k.cgbflag;
                m.place(0x100, {0x00, 0xC3, 0x50, 0x01});
                for (size_t i = 0; i < k.setup.size(); ++i) m.rom[0x150 + i] = k.setup[i];
                for (int i = 0; i < 0x100; ++i) m.rom[0x4000 + i] = uint8_t(i * 7 + 3); // HDMA source
                // Interrupts: VBlank and STAT (mode 0) jump to handlers that fold DIV or LY into
                // work RAM, the timer (overflow every 256 M-cycles) too; VBlank also sets a flag.
                m.place(0x40, {0xC3, 0x20, 0x02});
                m.place(0x48, {0xC3, 0x00, 0x02});
                m.place(0x50, {0xC3, 0x10, 0x02});
                // The STAT handler also adds up the A it interrupted: what the loop read last.
                m.place(0x200, {0xF5, 0xE5, 0x21, 0x03, 0xC0, 0x86, 0x77, 0x21, 0x01, 0xC0, 0xF0, 0x04, 0x86,
                                0x77, 0xE1, 0xF1, 0xD9});
                m.place(0x210, {0xF5, 0xE5, 0x21, 0x02, 0xC0, 0xF0, 0x44, 0x86, 0x77, 0xE1, 0xF1, 0xD9});
                m.place(0x220,
                        {0xF5, 0x3E, 0x01, 0xEA, 0x10, 0xC0, 0xF0, 0x04, 0xEA, 0x11, 0xC0, 0xF1, 0xD9});
                // 0180: TAC, TMA F0, STAT, IE, LCDC 91, EI.
                // The loop that is never left takes the mode-2 and the coincidence sources, which
                // come right after LY changes; the others the mode-0 one.
                // Those two also take the timer at 4096 Hz (an interrupt about every 36 lines), so
                // that the CPU owes whole lines between them.
                const uint8_t stat = variant == 2 ? 0x60 : 0x08, tac = variant >= 2 ? 0x04 : 0x05;
                m.place(0x180, {0x3E, tac, 0xE0, 0x07, 0x3E, 0xF0, 0xE0, 0x06, 0x3E, stat, 0xE0, 0x41});
                if (variant != 1) {
                    // IE = STAT | timer; 0195: poll LY for n with JR cc, then with the opposite
                    // branch; count frames.
                    static const uint8_t n[] = {0x90, 0, 0x99, 0x05}, cc[] = {0x20, 0, 0x20, 0x30};
                    m.place(0x18C, {0x3E, 0x06, 0xE0, 0xFF, 0x3E, 0x91, 0xE0, 0x40, 0xFB});
                    m.place(0x195,
                            {0xF0, 0x44, 0xFE, n[variant], cc[variant], 0xFA, 0xF0, 0x44, 0xFE, n[variant],
                             uint8_t(cc[variant] ^ 0x08), 0xFA, 0x21, 0x00, 0xC0, 0x34, 0x18, 0xEE});
                } else {
                    // IE = VBlank | timer; 0195: poll the flag VBlank sets in work RAM, clear it, count.
                    m.place(0x18C, {0x3E, 0x05, 0xE0, 0xFF, 0x3E, 0x91, 0xE0, 0x40, 0xFB});
                    m.place(0x195, {0xFA, 0x10, 0xC0, 0xA7, 0x28, 0xFA, 0xAF, 0xEA, 0x10, 0xC0, 0x21, 0x00,
                                    0xC0, 0x34, 0x18, 0xF0});
                }
                m.gb.settings.WaitloopDetect = on;
                m.start();
                std::vector<frame> frames;
                int armed = 0;
                for (int f = 0; f < 40; ++f) {
                    m.gb.runframe();
                    armed += m.gb.waitloopslastframe();
                    cpustate c = m.gb.cpu;
                    packflags(c);
                    frame fr{c.PC, c.AF(), c.BC(), c.DE(), c.HL, c.SP, m.gb.clock(), {}, 0, 0, 0, 0, 0, 0};
                    for (int i = 0; i < 4; ++i) fr.ram[i] = m.gb.debugread(uint16_t(0xC000 + i));
                    for (int i = 0; i < 4; ++i) fr.ram[4 + i] = m.gb.debugread(uint16_t(0xC010 + i));
                    fr.div = m.gb.debugread(0xFF04), fr.tima = m.gb.debugread(0xFF05);
                    fr.ly = m.gb.debugread(0xFF44), fr.stat = m.gb.debugread(0xFF41);
                    fr.hdma5 = m.gb.debugread(0xFF55);
                    for (int a = 0x8000; a < 0x8800; ++a)
                        fr.vramsum = fr.vramsum * 31 + m.gb.debugread(uint16_t(a));
                    frames.push_back(fr);
                }
                return std::pair{frames, armed};
            };
            SCOPED_TRACE(std::string(k.name) + ", " + variants[variant]);
            const auto [off, offarmed] = run(false);
            const auto [on, onarmed] = run(true);
            EXPECT_EQ(offarmed, 0);
            EXPECT_GT(onarmed, 0) << "the detector found the loop";
            if (variant != 2) {
                EXPECT_GT(on.back().ram[0], 20) << "the program counts frames";
            }
            for (size_t f = 0; f < off.size(); ++f)
                ASSERT_TRUE(on[f] == off[f])
                    << "frame " << f << ": PC " << on[f].pc << "/" << off[f].pc << " clock " << on[f].clock
                    << "/" << off[f].clock << " AF " << on[f].af << "/" << off[f].af << " ram1 "
                    << int(on[f].ram[1]) << "/" << int(off[f].ram[1]) << " ram2 " << int(on[f].ram[2]) << "/"
                    << int(off[f].ram[2]);
        }
    }
}
