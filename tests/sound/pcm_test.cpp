// The colour console's PCM12 and PCM34 registers: each channel's digital output, cycle by cycle.
#include "core/machinefixture.h"
#include "sound/gbsound.h"
#include "soundfixture.h"
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace yub;

namespace {

struct SoundPcm : ::testing::Test {
    yubtest::tfakeclock clock;
    tgbsound s;
    tmodelstate model;
    void SetUp() override {
        clock.attach(s);
        model.gbchw = true;
        s.model = &model;
        s.reset();
    }
    uint8_t at(uint32_t t, int reg) {
        clock.time = t;
        return s.readpcm(reg);
    }
};

// Channel 2 at frequency 0x700 steps its duty every 2 x 256 units; the first step comes 4 units
// later than one period after the trigger. The 50 % duty is high on steps 5, 6, 7 and 0.
TEST_F(SoundPcm, SquareDutyStepsAppearInPcm12AtTheirTime) {
    s.writereg(0x16, 0x80); // 50 %
    s.writereg(0x17, 0xA0); // volume 10, DAC on
    s.writereg(0x18, 0x00);
    const uint32_t t0 = clock.time;
    s.writereg(0x19, 0x87); // frequency 0x700, trigger
    const uint32_t first = t0 + 512 + 4;
    struct {
        uint32_t time;
        uint8_t pcm12;
    } cases[] = {
        {first - 1, 0x00},           {first, 0x00},           {first + 3 * 512, 0x00}, // steps 1-4 low
        {first + 4 * 512 - 1, 0x00}, {first + 4 * 512, 0xA0}, {first + 7 * 512, 0xA0}, // 5, 8 (= 0) high
        {first + 8 * 512, 0x00},                                                       // step 1 again
    };
    for (auto c : cases) EXPECT_EQ(at(c.time, 0x76), c.pcm12) << "at +" << c.time - t0;
    // Channel 1 is silent: its nibble stays 0 while channel 2 sounds.
    EXPECT_EQ(at(first + 12 * 512, 0x76) & 0x0F, 0);
}

// The unit's 1 MHz clock starts when the unit is switched on: a trigger one unit out of step with
// it has its first duty step one unit later.
TEST_F(SoundPcm, FirstDutyStepWaitsForTheClockPhaseSetAtPowerOn) {
    for (uint32_t offset : {0u, 1u, 2u, 3u}) {
        const uint32_t on = clock.time;
        s.writereg(0x26, 0x00);
        s.writereg(0x26, 0x80);
        s.writereg(0x16, 0xC0); // 75 %: high from step 1
        s.writereg(0x17, 0xF0);
        s.writereg(0x18, 0xFF);
        clock.time = on + offset;
        s.writereg(0x19, 0x87); // frequency 0x7FF: a step every 2 units
        const uint32_t first = on + offset + 2 + 4 + (offset & 1);
        EXPECT_EQ(at(first - 1, 0x76), 0x00) << offset;
        EXPECT_EQ(at(first, 0x76), 0xF0) << offset;
        clock.time = first + 101;
    }
}

// Reading the noise generator after a long silence gives what reading it at every clock gives:
// a stretch without reads is shortened to the generator's cycle, which must not change its state.
TEST_F(SoundPcm, NoiseOutputDoesNotDependOnHowOftenItIsRead) {
    for (uint8_t nr43 : {0x00, 0x08, 0x21, 0x29}) {
        SCOPED_TRACE(int(nr43));
        for (uint32_t gap : {40000u, 300000u}) {
            s.reset();
            s.writereg(0x21, 0xF0);
            s.writereg(0x22, nr43);
            s.writereg(0x23, 0x80);
            const uint32_t t0 = clock.time;
            std::vector<uint8_t> stepwise;
            for (uint32_t t = t0; t <= t0 + gap; t += 7) stepwise.push_back(at(t, 0x77));
            const uint8_t last = stepwise.back();
            // Once more, read only at the end.
            clock.time = t0;
            s.reset();
            s.writereg(0x21, 0xF0);
            s.writereg(0x22, nr43);
            s.writereg(0x23, 0x80);
            EXPECT_EQ(at(t0 + (gap / 7) * 7, 0x77), last) << "gap " << gap;
            // And the generator does sound: both levels occur.
            EXPECT_EQ(std::set<uint8_t>(stepwise.begin(), stepwise.end()).size(), 2u);
        }
    }
}

TEST_F(SoundPcm, StoppedChannelsAndSilentDacsShowZero) {
    EXPECT_EQ(at(clock.time + 5000, 0x76), 0x00);
    EXPECT_EQ(at(clock.time + 5000, 0x77), 0x00);
    s.writereg(0x21, 0xF0);
    s.writereg(0x23, 0x80);
    s.writereg(0x21, 0x00); // DAC off stops the channel
    EXPECT_EQ(at(clock.time + 5000, 0x77), 0x00);
}

// A program on the colour console reads PCM12 while channel 2 plays its highest frequency: both
// levels of the 50 % duty show in the high nibble. The monochrome console has no such register.
TEST(MachinePcm, ProgramReadsChannelOutputOnTheColourConsoleOnly) {
    const std::initializer_list<uint8_t> program = {0x3E, 0x80, 0xE0, 0x16, // NR21: 50 % duty
                                                    0x3E, 0xF0, 0xE0, 0x17, // NR22: volume 15
                                                    0x3E, 0xFF, 0xE0, 0x18, // NR23
                                                    0x3E, 0x87, 0xE0, 0x19, // NR24: frequency 0x7FF, trigger
                                                    0x21, 0x00, 0xC0,       // LD HL,C000
                                                    0x06, 0x40,             // LD B,64
                                                    0xF0, 0x76, 0x22, 0x05,
                                                    0x20, 0xFA, // loop: LDH A,(76); LD (HL+),A; DEC B; JR NZ
                                                    0x18, 0xFE};
    for (uint8_t cgbflag : {0x00, 0x80}) {
        yubtest::machine m(program, cgbflag);
        m.gb.runframe();
        std::set<uint8_t> seen;
        for (int i = 0; i < 64; ++i) seen.insert(m.gb.debugread(uint16_t(0xC000 + i)));
        if (cgbflag)
            EXPECT_EQ(seen, (std::set<uint8_t>{0x00, 0xF0}));
        else
            EXPECT_EQ(seen, std::set<uint8_t>{0xFF});
    }
}

} // namespace
