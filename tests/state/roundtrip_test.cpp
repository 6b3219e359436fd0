// A state saved at frame k and loaded into a fresh program runs on exactly as the program that
// never stopped: the same registers, memory, pictures and sound up to frame N. Each situation is a
// small program, saved at the first frame end where the situation holds.
#include "cart/mbc3timer.h"
#include "statefixture.h"

namespace {

using namespace yubtest;
using yub::tgb;

// The sound and picture every program makes: both square and wave channels and the noise playing,
// their frequencies and the scroll registers moving at every pass of the main loop.
void soundon(tprogram& p) {
    p.emit({0x21, 0x30, 0xFF, 0x3E, 0x01, 0x0E, 0x10}); // ld hl,FF30; ld a,1; ld c,16
    const size_t wave = p.here();
    p.emit({0x22, 0xC6, 0x23, 0x0D}); // ld (hl+),a; add a,0x23; dec c
    p.jrback(wave, 0x20);
    for (auto [reg, v] : std::initializer_list<std::pair<uint8_t, uint8_t>>{{0x26, 0x80},
                                                                            {0x24, 0x77},
                                                                            {0x25, 0xFF},
                                                                            {0x11, 0x80},
                                                                            {0x12, 0xF0},
                                                                            {0x14, 0x87},
                                                                            {0x1A, 0x80},
                                                                            {0x1C, 0x20},
                                                                            {0x1E, 0x87},
                                                                            {0x21, 0xF1},
                                                                            {0x22, 0x45},
                                                                            {0x23, 0x80}})
        p.emit({0x3E, v, 0xE0, reg});
}
void body(tprogram& p) {
    // inc b; ld a,b; ldh (13),a; ldh (1D),a; ldh (43),a; ldh a,(44); ldh (42),a
    p.emit({0x04, 0x78, 0xE0, 0x13, 0xE0, 0x1D, 0xE0, 0x43, 0xF0, 0x44, 0xE0, 0x42});
}

struct tsituation {
    const char* name;
    std::function<void(tprogram&)> prologue = {}, loop = {};
    std::function<bool(tgb&)> holds = {}; // at the frame end where the state is saved
    uint8_t type = 0x00, romcode = 0x00, ramcode = 0x00;
    bool colour = false;
    int frames = 120;
    std::function<void(tmachinerun&)> input = {};
};

void PrintTo(const tsituation& s, std::ostream* os) { *os << s.name; }

std::vector<uint8_t> romfor(const tsituation& s) {
    tprogram p;
    p.emit({0x31, 0xFE, 0xFF}); // ld sp,FFFE
    if (s.prologue) s.prologue(p);
    soundon(p);
    const size_t loop = p.here();
    if (s.loop) s.loop(p);
    body(p);
    p.jrback(loop);
    return buildrom(p, s.type, s.romcode, s.ramcode, s.colour);
}

void timerinterrupt(tprogram& p, uint8_t tma, uint8_t tac) {
    p.emit({0x3E, 0x04, 0xE0, 0xFF, 0x3E, tma, 0xE0, 0x06, 0x3E, tac, 0xE0, 0x07, 0xFB});
}
void ramenable(tprogram& p) { p.emit({0x3E, 0x0A, 0xEA, 0x00, 0x00}); }
// Selects ROM bank b and RAM bank b & 3, and copies the ROM bank's tag into RAM.
void bankloop(tprogram& p) {
    p.emit({0x78, 0xEA, 0x00, 0x20, 0x78, 0xE6, 0x03, 0xEA, 0x00, 0x40, 0xFA, 0x00, 0x40, 0xEA, 0x10, 0xA0});
}
// inc (hl); dec (hl); ld a,(hl); inc (hl); nop; ld a,(hl); dec (hl)
void statloop(tprogram& p) { p.emit({0x34, 0x35, 0x7E, 0x34, 0x00, 0x7E, 0x35}); }
void pressall(tmachinerun& r) {
    if (r.frame == 70)
        for (int b = 0; b < 8; ++b) r.gb.setkey(0, b, true);
}

const tsituation situations[] = {
    {"DMG", {}, {}, [](tgb& gb) { return !gb.model.gbchw; }},
    {"GBC at double speed",
     [](tprogram& p) {
         p.emit({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});
     },
     {},
     [](tgb& gb) { return gb.speed.doublespeed == 1; },
     0x00,
     0x00,
     0x00,
     true},
    {"HALT", [](tprogram& p) { timerinterrupt(p, 0xF0, 0x04); },
     [](tprogram& p) {
         p.emit({0x76, 0x00});
     },
     [](tgb& gb) { return gb.cpu.HALT == 1; }},
    {"STOP",
     [](tprogram& p) {
         p.emit({0x3E, 0x10, 0xE0, 0x00, 0x10, 0x00});
     },
     {},
     [](tgb& gb) { return gb.speed.STOP == 1; },
     0x00,
     0x00,
     0x00,
     false,
     120,
     pressall},
    // Read-modify-write instructions on STAT: timed accesses that the LCD's events split.
    {"an instruction suspended before its read",
     [](tprogram& p) {
         p.emit({0x21, 0x41, 0xFF});
     },
     statloop, [](tgb& gb) { return gb.cpu.clkopc == 1; }},
    {"an instruction suspended between its read and its write",
     [](tprogram& p) {
         p.emit({0x21, 0x41, 0xFF});
     },
     statloop,
     [](tgb& gb) { return gb.cpu.clkopc == 2 && (gb.cpu.lastopc == 0x34 || gb.cpu.lastopc == 0x35); }},
    {"a CB instruction suspended between its read and its write",
     [](tprogram& p) {
         p.emit({0x21, 0x41, 0xFF});
     },
     [](tprogram& p) {
         p.emit({0xCB, 0xC6, 0x34, 0xCB, 0x06});
     },
     [](tgb& gb) { return gb.cpu.clkopc >= 2 && gb.cpu.lastopc == 0xCB; }, 0x00, 0x00, 0x00, false, 600},
    {"OAM DMA",
     {},
     [](tprogram& p) {
         p.emit({0x3E, 0xC0, 0xE0, 0x46});
     },
     [](tgb& gb) { return gb.dma.oamdmaleft > 0; },
     0x00,
     0x00,
     0x00,
     true},
    {"HDMA",
     [](tprogram& p) {
         p.emit({0x3E, 0xC0, 0xE0, 0x51, 0x3E, 0x00, 0xE0, 0x52, 0x3E, 0x80, 0xE0, 0x53, 0x3E, 0x00, 0xE0,
                 0x54});
     },
     [](tprogram& p) {
         p.emit({0xF0, 0x55, 0xCB, 0x7F, 0x28, 0x04, 0x3E, 0xFF, 0xE0, 0x55});
     },
     [](tgb& gb) { return (gb.debugread(0xFF55) & 0x80) == 0; }, 0x00, 0x00, 0x00, true},
    {"a timer about to overflow",
     [](tprogram& p) { timerinterrupt(p, 0xFE, 0x05); },
     {},
     [](tgb& gb) { return gb.timer.reloadstate != 0 || gb.debugread(0xFF05) == 0xFF; }},
    {"MBC1",
     [](tprogram& p) {
         ramenable(p), p.emit({0x3E, 0x01, 0xEA, 0x00, 0x60});
     },
     bankloop, [](tgb&) { return true; }, 0x03, 0x02, 0x03},
    {"MBC3 with its clock", ramenable,
     [](tprogram& p) {
         // latch, read the seconds into 0xFF91, then write b to RAM bank 0
         p.emit({0x3E, 0x00, 0xEA, 0x00, 0x60, 0x3E, 0x01, 0xEA, 0x00, 0x60, 0x3E, 0x08, 0xEA, 0x00, 0x40,
                 0xFA, 0x00, 0xA0, 0xE0, 0x91, 0x3E, 0x00, 0xEA, 0x00, 0x40, 0x78, 0xEA, 0x00, 0xA0});
     },
     [](tgb&) { return true; }, 0x10, 0x02, 0x03, false, 200},
    {"MBC5",
     [](tprogram& p) {
         ramenable(p), p.emit({0x3E, 0x00, 0xEA, 0x00, 0x30});
     },
     bankloop, [](tgb&) { return true; }, 0x1B, 0x02, 0x03},
};

class StateRoundTrip : public ::testing::TestWithParam<tsituation> {};

TEST_P(StateRoundTrip, SavedAtFrameKAndLoadedIntoAFreshProgramRunsOnAsTheUnbrokenRun) {
    const tsituation& s = GetParam();
    const auto rom = romfor(s);
    const int n = s.frames;

    tmachinerun straight(rom);
    straight.input = s.input;
    straight.run(n);
    straight.finish();

    tmachinerun saver(rom);
    saver.input = s.input;
    int k = 0;
    while (k < n - 10 && !(k >= 20 && s.holds(saver.gb))) saver.run(1), ++k;
    ASSERT_TRUE(s.holds(saver.gb)) << "the situation never came up";
    const std::vector<uint8_t> state = saver.save();
    const std::vector<uint8_t> samplesbefore = saver.out->samples;

    tmachinerun loaded(rom);
    loaded.input = s.input;
    loaded.frame = k;
    try {
        ASSERT_EQ(loaded.load(state).result, 0);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ASSERT_TRUE(s.holds(loaded.gb));
    loaded.run(n - k);
    loaded.finish();

    EXPECT_EQ(registers(loaded.gb), registers(straight.gb));
    EXPECT_TRUE(loaded.memory() == straight.memory());
    ASSERT_EQ(loaded.framehashes.size(), size_t(n - k));
    for (int f = k; f < n; ++f)
        EXPECT_EQ(loaded.framehashes[size_t(f - k)], straight.framehashes[size_t(f)]) << f;
    const auto& a = straight.out->samples;
    const auto& b = loaded.out->samples;
    ASSERT_LE(b.size(), a.size());
    EXPECT_GT(b.size(), 0u);
    const auto mismatch = std::mismatch(b.begin(), b.end(), a.end() - std::ptrdiff_t(b.size()));
    EXPECT_TRUE(mismatch.first == b.end())
        << "the sound differs from sample " << (mismatch.first - b.begin()) / 4 << " of " << b.size() / 4;
    // The loaded program starts where the saver left off: together they make the unbroken stream.
    EXPECT_EQ(samplesbefore.size() + b.size() <= a.size() + size_t(2 * 4 * 512), true);
    if (auto* clock = dynamic_cast<yub::tcartmbc3timer*>(straight.gb.cart())) {
        auto* other = dynamic_cast<yub::tcartmbc3timer*>(loaded.gb.cart());
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->regs, clock->regs);
        EXPECT_EQ(other->subsecond, clock->subsecond);
        EXPECT_GT(clock->regs[0], 1u); // the clock did run across the save
    }
}

INSTANTIATE_TEST_SUITE_P(Situations, StateRoundTrip, ::testing::ValuesIn(situations),
                         [](const auto& info) { return testname(info.param.name); });

// Saving does not disturb the program that saves: it runs on as if nothing happened, down to the
// machine's random source.
TEST(StateSaving, LeavesTheRunningProgramAsItWas) {
    for (const char* name : {"HALT", "an instruction suspended between its read and its write", "OAM DMA",
                             "a timer about to overflow", "MBC3 with its clock"}) {
        const auto& s = *std::find_if(std::begin(situations), std::end(situations),
                                      [&](const tsituation& t) { return std::string(t.name) == name; });
        const auto rom = romfor(s);
        tmachinerun plain(rom), saving(rom);
        plain.run(60);
        for (int i = 0; i < 60; ++i) saving.run(1), saving.save();
        plain.finish();
        saving.finish();
        EXPECT_EQ(registers(saving.gb), registers(plain.gb)) << name;
        EXPECT_EQ(saving.framehashes, plain.framehashes) << name;
        EXPECT_TRUE(saving.memory() == plain.memory()) << name;
        EXPECT_TRUE(saving.out->samples == plain.out->samples) << name;
        EXPECT_EQ(saving.gb.random(1u << 30), plain.gb.random(1u << 30)) << name;
    }
}

} // namespace
