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

// A program that asks for a serial transfer on the other console's clock over and over, as games
// look for a link partner (each request makes the machine recompute its divider schedule), and switches the
// sound unit off and on: the frame sequencer still steps once per divider tick, and the samples still follow
// the machine's time (a time that ran backwards once made a few frames write about 1000 seconds of silence).
TEST(MachineSound, ScheduleChangesAndPowerCyclesKeepTimeAndSteps) {
    auto check = [](const char* name, std::initializer_list<uint8_t> program, bool countsteps) {
        SCOPED_TRACE(name);
        tgbsoundyub sound;
        yubtest::machine m(program);
        m.gb.attachsound(&sound);
        m.gb.poweron();
        tcountoutput out;
        out.samplerate = 44100;
        out.channels = 2;
        out.bytespersample = 2;
        out.pagesize = 774;
        sound.pagesahead = 0;
        sound.output = &out;
        sound.setup();
        const uint32_t start = m.gb.accessclock();
        int32_t firststep = 0;
        for (int f = 0; f < 60; ++f) {
            m.gb.runframe();
            sound.frametick();
            if (f == 0) firststep = sound.step; // the program has switched the unit on
        }
        const uint32_t units = (m.gb.accessclock() - start) & 0x7FFFFFFF;
        sound.finish();
        EXPECT_NEAR(double(out.frames), double(units) * 44100 / 2097152.0, 2.0);
        if (countsteps) {
            const uint32_t after = units - 35112; // from the end of the first frame
            EXPECT_NEAR(double(sound.step - firststep), after / 4096.0, 1.0) << "sequencer steps";
        }
    };
    check("serial transfers",
          {0x3E, 0x80, 0xE0, 0x26,       // sound on
           0x3E, 0x80, 0xE0, 0x02,       // loop: wait for a link partner
           0x06, 0x00, 0x05, 0x20, 0xFD, // a short delay
           0x18, 0xF5},                  // JR loop
          true);
    check("sound unit off and on", {0x3E, 0x80, 0xE0, 0x26,       // sound on
                                    0x3E, 0x80, 0xE0, 0x02,       // loop: wait for a link partner
                                    0x3E, 0x00, 0xE0, 0x26,       // sound off
                                    0x3E, 0x80, 0xE0, 0x26,       // sound on
                                    0x06, 0x00, 0x05, 0x20, 0xFD, // a short delay
                                    0x18, 0xED},                  // JR loop
          false);
}

} // namespace
