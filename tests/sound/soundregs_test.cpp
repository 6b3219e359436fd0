// The register side of the sound unit: read masks, power, length, envelope, sweep, wave RAM
// access and the state chunks.
#include "sound/gbsound.h"
#include "soundfixture.h"
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace yub;

namespace {

// Counts the catch-up calls, to check that each change is preceded by one.
struct tcountingsound : tgbsound {
    int catchups = 0;
    void catchup(bool flag) override {
        ++catchups;
        if (flag) paramschanged = 1;
    }
};

struct SoundRegs : ::testing::Test {
    yubtest::tfakeclock clock;
    tcountingsound s;
    tmodelstate model; // the machine's model flags, which the unit reads
    void SetUp() override { power(false, false); }
    void power(bool gbc, bool sgb) {
        clock.attach(s);
        model.gbchw = gbc;
        model.sgbmode = sgb;
        model.sgbhw = sgb && !gbc;
        s.model = &model;
        s.reset();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) s.sequencerstep();
    }
    bool on(int n) { return (s.readreg(0x26) >> n) & 1; }
};

TEST_F(SoundRegs, ReadsAfterResetShowTheMasks) {
    const std::map<int, uint8_t> expected = {
        {0x10, 0x80}, {0x11, 0xBF}, {0x12, 0xF3}, {0x13, 0xFF}, {0x14, 0xBF}, {0x15, 0xFF},
        {0x16, 0x3F}, {0x17, 0x00}, {0x18, 0xFF}, {0x19, 0xBF}, {0x1A, 0x7F}, {0x1B, 0xFF},
        {0x1C, 0x9F}, {0x1D, 0xFF}, {0x1E, 0xBF}, {0x1F, 0xFF}, {0x20, 0xFF}, {0x21, 0x00},
        {0x22, 0x00}, {0x23, 0xBF}, {0x24, 0x77}, {0x25, 0xF3}, {0x26, 0xF1}};
    for (auto [reg, value] : expected) EXPECT_EQ(s.readreg(reg), value) << std::hex << reg;
}

TEST_F(SoundRegs, SgbModeStartsWithChannel1Off) {
    power(false, true);
    EXPECT_EQ(s.readreg(0x26), 0xF0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.readwave(i), (i & 1) ? 0xFF : 0x00);
}

TEST_F(SoundRegs, DmgWaveRamPowersUpNearAlternatingPattern) {
    // About a third of the bits flip; all 128 keeping the pattern would mean no noise was applied.
    int flipped = 0;
    for (int i = 0; i < 16; ++i) flipped += __builtin_popcount(s.readwave(i) ^ ((i & 1) ? 0xFF : 0x00));
    EXPECT_GT(flipped, 10);
    EXPECT_LT(flipped, 80);
}

TEST_F(SoundRegs, EveryWriteCatchesUpFirst) {
    const int before = s.catchups;
    s.writereg(0x12, 0xF0);
    s.writereg(0x24, 0x55);
    EXPECT_EQ(s.catchups, before + 2);
    EXPECT_TRUE(s.paramschanged);
}

TEST_F(SoundRegs, PowerOffClearsRegistersButNotWaveRam) {
    s.writewave(3, 0x5A);
    s.writereg(0x26, 0x00);
    EXPECT_EQ(s.readreg(0x26), 0x70);
    EXPECT_EQ(s.readreg(0x24), 0x00);
    EXPECT_EQ(s.readreg(0x12), 0x00);
    EXPECT_EQ(s.readreg(0x11), 0x3F);
    s.writereg(0x24, 0x77); // ignored while off
    EXPECT_EQ(s.readreg(0x24), 0x00);
    EXPECT_EQ(s.readwave(3), 0x5A);
    s.writereg(0x26, 0x80);
    EXPECT_EQ(s.readreg(0x26), 0xF0);
    EXPECT_EQ(s.step, -1);
}

TEST_F(SoundRegs, LengthWritesWhilePoweredOffReachOnlyTheDmgCounters) {
    for (bool gbc : {false, true}) {
        power(gbc, false);
        s.writereg(0x26, 0x00);
        s.writereg(0x11, 0x3E); // length 2
        EXPECT_EQ(s.ch[0].length, gbc ? 0 : 2) << "gbc=" << gbc;
    }
}

TEST_F(SoundRegs, DacOffDisablesChannelAtOnce) {
    s.writereg(0x12, 0xF0);
    s.writereg(0x14, 0x80);
    ASSERT_TRUE(on(0));
    s.writereg(0x12, 0x07);
    EXPECT_FALSE(on(0));
    EXPECT_EQ(s.dacactive & 1, 0);
}

TEST_F(SoundRegs, LengthCounterExpiresAfterItsSteps) {
    s.writereg(0x17, 0xF0);
    s.writereg(0x16, 0x3C); // 4 length clocks
    s.writereg(0x19, 0xC0); // trigger with length enabled (step is odd: no extra clock)
    ASSERT_TRUE(on(1));
    steps(6); // steps 0, 2, 4 clock the lengths
    EXPECT_TRUE(on(1));
    steps(1); // step 6 is the fourth clock
    EXPECT_FALSE(on(1));
    EXPECT_EQ(s.dacactive & 2, 2) << "length expiry leaves the DAC on";
}

TEST_F(SoundRegs, EnablingLengthOnAnEvenStepClocksAtOnce) {
    s.writereg(0x17, 0xF0);
    s.writereg(0x16, 0x3F); // length 1
    s.writereg(0x19, 0x80);
    steps(1); // step 0 (even): the length is not enabled yet
    ASSERT_TRUE(on(1));
    s.writereg(0x19, 0x40); // enabling now clocks it: 1 -> 0
    EXPECT_FALSE(on(1));
}

TEST_F(SoundRegs, WaveTriggerWithDacOffOnlyReloadsLength) {
    s.writereg(0x1A, 0x00);
    s.writereg(0x1E, 0x80);
    EXPECT_FALSE(on(2));
    EXPECT_EQ(s.ch[2].length, 256);
}

TEST_F(SoundRegs, EnvelopeStepsEveryEighthSequencerStep) {
    s.writereg(0x17, 0x51); // volume 5, decrease, period 1
    s.writereg(0x19, 0x80);
    steps(8);
    EXPECT_EQ(s.ch[1].volume, 4);
    steps(8 * 4);
    EXPECT_EQ(s.ch[1].volume, 0);
    EXPECT_TRUE(s.ch[1].envfinished);
    EXPECT_TRUE(on(1)) << "a silent envelope does not disable the channel";
}

// The overflow found by the second calculation stops the channel at once on the monochrome
// console and 16 units later on the colour console.
TEST_F(SoundRegs, SweepOverflowDisablesChannel1) {
    for (bool gbc : {false, true}) {
        SCOPED_TRACE(gbc ? "colour" : "monochrome");
        power(gbc, false);
        s.writereg(0x12, 0xF0);
        s.writereg(0x10, 0x11); // period 1, add, shift 1
        s.writereg(0x13, 0x00);
        s.writereg(0x14, 0x85); // frequency 0x500: 0x500 + 0x280 = 0x780, then 0x780 + 0x3C0 overflows
        ASSERT_TRUE(on(0));
        steps(3); // step 2 clocks the sweep
        EXPECT_EQ(s.ch[0].frequency, 0x780);
        EXPECT_EQ(on(0), gbc);
        clock.time += 15;
        EXPECT_EQ(on(0), gbc);
        clock.time += 1;
        EXPECT_FALSE(on(0));
    }
}

TEST_F(SoundRegs, LeavingSubtractModeAfterASubtractionDisablesChannel1) {
    s.writereg(0x12, 0xF0);
    s.writereg(0x10, 0x19); // period 1, subtract, shift 1
    s.writereg(0x14, 0x84);
    ASSERT_TRUE(on(0));
    s.writereg(0x10, 0x11);
    EXPECT_FALSE(on(0));
}

TEST_F(SoundRegs, DmgWaveRamIsReadableOnlyAtTheSampleStep) {
    for (int i = 0; i < 16; ++i) s.writewave(i, uint8_t(i * 0x11));
    s.writereg(0x1A, 0x80);
    s.writereg(0x1D, 0xF0); // period 0x10 units
    s.writereg(0x1E, 0x87);
    ASSERT_TRUE(on(2));
    const uint32_t start = clock.time;
    // The first step comes period + 3 units after the trigger.
    clock.time = start + 0x10 + 3 + 0x10 * 2 + 1;
    EXPECT_EQ(s.readwave(0), 0xFF);
    clock.time = start + 0x10 + 3 + 0x10 * 3; // position 4 exactly
    EXPECT_EQ(s.readwave(0), 0x22);
}

TEST_F(SoundRegs, GbcWaveRamIsReadableWhilePlaying) {
    power(true, false);
    for (int i = 0; i < 16; ++i) s.writewave(i, uint8_t(i * 0x11));
    s.writereg(0x1A, 0x80);
    s.writereg(0x1D, 0xF0);
    s.writereg(0x1E, 0x87);
    clock.time += 0x10 + 3 + 0x10 * 5 + 7; // position 6, between steps
    EXPECT_EQ(s.readwave(9), 0x33);
}

TEST_F(SoundRegs, Nr34WriteDoesNotBringThePositionUpToDate) {
    s.writereg(0x1A, 0x80);
    s.writereg(0x1D, 0xF0);
    s.writereg(0x1E, 0x87);
    clock.time += 0x10 + 3 + 0x10 * 3;
    s.writereg(0x1E, 0x06); // no trigger, only the period changes
    EXPECT_EQ(s.ch3position, 0u);
    s.writereg(0x1D, 0xF0);
    EXPECT_NE(s.ch3position, 0u);
}

struct tcollectstate : tsoundstatewriter {
    std::map<std::string, std::vector<uint8_t>> chunks;
    void writechunk(const std::string& name, const void* data, size_t size) override {
        auto* p = static_cast<const uint8_t*>(data);
        chunks[name].assign(p, p + size);
    }
    void writeint(const std::string& name, int64_t value, size_t size) override {
        std::vector<uint8_t> v(size);
        for (size_t i = 0; i < size; ++i) v[i] = uint8_t(uint64_t(value) >> (8 * i));
        chunks[name] = v;
    }
};

TEST_F(SoundRegs, StateChunksRoundTrip) {
    s.writereg(0x12, 0xA3);
    s.writereg(0x10, 0x25);
    s.writereg(0x14, 0x86);
    s.writewave(5, 0x9C);
    steps(5);
    tcollectstate w;
    s.enumstate(w);
    EXPECT_EQ(w.chunks["s_st1"].size(), 29u);
    EXPECT_EQ(w.chunks["s_st2"].size(), 3u);
    EXPECT_EQ(w.chunks["s_ch1"].size(), 88u);

    tcountingsound t;
    yubtest::tfakeclock c2;
    c2.attach(t);
    t.reset();
    t.loadchunk("_BEGIN", nullptr, 0);
    for (auto& [name, data] : w.chunks) EXPECT_TRUE(t.loadchunk(name, data.data(), data.size())) << name;
    t.loadchunk("_END", nullptr, 0);
    for (int reg = 0x10; reg <= 0x26; ++reg) EXPECT_EQ(t.readreg(reg), s.readreg(reg)) << std::hex << reg;
    EXPECT_EQ(t.step, s.step);
    EXPECT_EQ(t.sweepshadow, s.sweepshadow);
    EXPECT_EQ(t.ch[0].volume, s.ch[0].volume);
    EXPECT_EQ(t.readwave(5), 0x9C);
}

TEST_F(SoundRegs, HostileStateValuesStayInRange) {
    std::vector<uint8_t> blocks(88, 0xFF);
    s.loadchunk("_BEGIN", nullptr, 0);
    s.loadchunk("s_ch1", blocks.data(), blocks.size());
    const uint8_t pos[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    s.loadchunk("ch3startsample", pos, 4);
    s.loadchunk("_END", nullptr, 0);
    for (int n = 0; n < 4; ++n) {
        EXPECT_LE(s.ch[n].volume, 15);
        EXPECT_LE(s.ch[n].frequency, 0x7FF);
        EXPECT_GE(s.ch[n].length, 0);
        EXPECT_LE(s.ch[n].length, tgbsound::lengthmax[n]);
    }
    EXPECT_LT(s.ch3position, 32u);
    EXPECT_EQ(s.dacactive, 0x0F) << "without s_st2 the DAC mask follows the enabled channels";
}

} // namespace

namespace {

// On the colour console a write to NRx2 while the channel plays clocks or inverts its volume
// counter: volume after a trigger with the first value and a write of the second.
TEST_F(SoundRegs, ColourConsoleVolumeAfterEnvelopeWriteWhilePlaying) {
    power(true, false);
    struct {
        uint8_t first, second, volume;
    } cases[] = {
        {0x70, 0xF0, 7},                  // same direction, no period before or after: unchanged
        {0x70, 0xF1, 6},                  // a period appears while decreasing: one step down
        {0x71, 0xF1, 7},                  // a period before and after: unchanged
        {0x78, 0xF0, 9},                  // increase to decrease: 16 - volume
        {0x78, 0xF1, 8},                  // ... and a period appears: one step further down
        {0x70, 0xF8, 8},                  // decrease to increase from period 0: 15 - volume
        {0x71, 0xF9, 7},                  // ... from a period: 14 - volume
        {0x78, 0xF8, 8},                  // increase, period 0, written again: one step up
        {0x79, 0xF8, 7},                  // increase with a period, then without: unchanged
        {0x18, 0xF8, 2}, {0xF8, 0xF8, 0}, // the counter wraps
    };
    for (auto c : cases) {
        s.writereg(0x12, c.first);
        s.writereg(0x14, 0x80);
        s.writereg(0x12, c.second);
        EXPECT_EQ(s.ch[0].volume, c.volume) << std::hex << int(c.first) << " then " << int(c.second);
    }
}

} // namespace

namespace {

// On the colour console an envelope triggered with period 0 has its countdown run below zero; a
// period written afterwards counts on from there, so the first step comes at the next envelope
// clock and the next one a period after the overrun.
TEST_F(SoundRegs, ColourConsoleEnvelopeCountsOnFromAnOverrun) {
    power(true, false);
    struct {
        uint8_t first, second, volume; // volume after two envelope clocks
    } cases[] = {
        {0x08, 0x47, 14}, // written F, one step down at the first clock
        {0x08, 0x32, 13}, // one step at each clock
        {0x22, 0x22, 1},  // triggered with period 2: one step, at the second clock
        {0x22, 0x08, 12}, // period 0 now: nothing steps
    };
    for (auto c : cases) {
        power(true, false);
        s.writereg(0x12, c.first);
        s.writereg(0x14, 0x80);
        s.writereg(0x12, c.second);
        steps(16);
        EXPECT_EQ(s.ch[0].volume, c.volume) << std::hex << int(c.first) << " then " << int(c.second);
    }
}

} // namespace
