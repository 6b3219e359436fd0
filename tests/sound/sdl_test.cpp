// The SDL output on SDL's dummy audio driver: real-time consumption, page notices on the
// emulation thread and the pacing of emulation by them.
#include "sound/gbsoundyub.h"
#include "sound/sdloutput.h"
#include "soundfixture.h"
#include <cstdlib>
#include <gtest/gtest.h>

using namespace yub;

namespace {

struct SdlOutput : ::testing::Test {
    void SetUp() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SdlOutput, RejectsBadFormats) {
    const struct {
        int pagesize, pagecount, bytes;
        const char* message;
    } cases[] = {{0, 4, 2, "wrong number of pages or wrong page size"},
                 {512, 0, 2, "wrong number of pages or wrong page size"},
                 {512, 4, 3, "wrong sample size"}};
    for (const auto& c : cases) {
        tsoundoutputSDL out;
        out.samplerate = 44100;
        out.pagesize = c.pagesize;
        out.pagecount = c.pagecount;
        out.bytespersample = c.bytes;
        try {
            out.init();
            ADD_FAILURE() << c.message;
        } catch (const tsounderror& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(out.running);
    }
}

TEST_F(SdlOutput, RegistersBeforeTheNullOutput) {
    registersdlsoundoutput();
    const auto& classes = soundoutputclasses();
    ASSERT_NE(findsoundoutput("sdl"), nullptr);
    EXPECT_EQ(classes.back().name, "null");
    std::unique_ptr<Tsoundoutput> o(findsoundoutput("SDL")->create());
    EXPECT_EQ(o->getname(), "SDL");
    EXPECT_TRUE(o->istimed());
}

TEST_F(SdlOutput, PacesEmulationByPageNotices) {
    yubtest::tfakeclock clock;
    tgbsoundyub s;
    clock.attach(s);
    s.reset();
    tsoundoutputSDL out;
    out.samplerate = 44100;
    out.bytespersample = 2;
    out.channels = 2;
    out.pagesize = 441; // 10 ms
    out.pagecount = 4;
    out.timing = true;
    s.eventmode = true;
    s.output = &out;
    s.setup();
    ASSERT_TRUE(out.running);
    s.writereg(0x25, 0x11);
    s.writereg(0x12, 0xF0);
    s.writereg(0x14, 0x87);

    // The emulation loop: run one page of machine time whenever the device took a page.
    const uint32_t pageunits = uint32_t(441 * 2097152.0 / 44100);
    uint64_t emulated = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
        out.waitnotice(std::chrono::milliseconds(20));
        out.dispatchnotices();
        while (s.fill < s.pagesize) {
            clock.time += pageunits;
            emulated += pageunits;
            s.catchup(false);
        }
    }
    const double played = out.playedtime();
    const double starved = double(out.underrunframes()) / 44100;
    const double emulatedseconds = double(emulated) / 2097152;
    out.shutdown();
    s.output = nullptr;
    s.setup();
    EXPECT_GT(played, 0.3);
    EXPECT_LT(played, 1.0);
    EXPECT_GT(emulatedseconds, 0.2);
    // Emulation follows what the device took as data (a loaded host may starve it for a while),
    // within the pages queued ahead and the silent pages the output starts with.
    EXPECT_NEAR(emulatedseconds, played - starved, (4 + 3 + 1) * 0.01) << "played " << played;
    EXPECT_DOUBLE_EQ(out.playedtime(), played) << "after shutdown the played time stays";
}

} // namespace
