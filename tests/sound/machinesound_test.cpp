// The sound unit attached to a running machine: the frame sequencer driven by the divider and
// the samples rendered against the machine's own clock.
#include "core/machinefixture.h"
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include <gtest/gtest.h>
#include <vector>

using namespace yub;

namespace {

struct tcountoutput : Tsoundoutput {
    long frames = 0;
    int peak = 0;
    int writex(const uint8_t* samples, int n) override {
        for (int i = 0; i < n * 2; ++i)
            peak = std::max(peak, std::abs(int(int16_t(samples[2 * i] | samples[2 * i + 1] << 8))));
        frames += n;
        return n;
    }
};

TEST(MachineSound, SamplesMatchTheMachineTimeAtTheRate) {
    // Sound on at full master volume, channel 1 on both sides, a tone with a length of 1/4 s.
    const std::initializer_list<uint8_t> program = {0x3E, 0x77, 0xE0, 0x24, 0x3E, 0x11, 0xE0, 0x25,
                                                    0x3E, 0xF0, 0xE0, 0x12, 0x3E, 0x00, 0xE0, 0x11,
                                                    0x3E, 0xC6, 0xE0, 0x14, 0x18, 0xFE};
    for (double rate : {44100.0, 48000.0}) {
        tgbsoundyub sound;
        yubtest::machine m(program);
        m.gb.attachsound(&sound);
        m.gb.poweron();
        tcountoutput out;
        out.samplerate = rate;
        out.channels = 2;
        out.bytespersample = 2;
        out.pagesize = int(rate / 57 + 0.5);
        sound.pagesahead = 0;
        sound.output = &out;
        sound.setup();
        const uint32_t start = m.gb.accessclock();
        for (int f = 0; f < 100; ++f) {
            m.gb.runframe();
            sound.frametick();
        }
        const uint32_t units = (m.gb.accessclock() - start) & 0x7FFFFFFF;
        sound.finish();
        EXPECT_NEAR(double(out.frames), units * rate / 2097152.0, 1.0) << rate;
        EXPECT_GT(out.peak, 1000) << "the tone was rendered";
        // The length counter, clocked by the divider's frame sequencer, ended the tone.
        EXPECT_EQ(sound.readreg(0x26) & 1, 0);
    }
}

} // namespace
