// The run loop in simulated time: how often it runs, draws, waits and skips frames when the host is
// fast, slow, stalled or minimised, with fast forward and with vsync.
#include "driverfixture.h"
#include "output/gfxregistry.h"
#include <cmath>
#include <gtest/gtest.h>
#include <set>

using namespace yub;
using namespace yubtest;

namespace {

constexpr long double frametarget = 35112.0L / 2097152.0L;

TEST(Pacing, OnTimeRunsAtTheMachineRateAndDrawsEveryFrame) {
    fakedriver d;
    std::set<int32_t> persecond;
    int maxcounter = 0, drawn = 0;
    d.run(660, 0.002L, [&](int n) {
        maxcounter = std::max(maxcounter, d.loop.framecounter);
        drawn += !d.loop.renderer().skip;
        if (n > 130) persecond.insert(d.loop.fpsemulated);
        return true;
    });
    // framecounter counts up by one per frame and is reset by every on-time pacing step.
    EXPECT_EQ(maxcounter, 1);
    EXPECT_EQ(drawn, 660);
    EXPECT_GT(d.clock.sleeps, 500);
    for (int32_t f : persecond) EXPECT_TRUE(f == 59 || f == 60) << f;
    // 660 frames of 1/59.7275 s each, less the 20 ms the wait leaves early.
    EXPECT_NEAR(double(d.clock.t - 1000), 660 * double(frametarget), 0.05);
}

TEST(Pacing, BehindDrawsOneFrameInMaxSkipPlusOne) {
    fakedriver d;
    d.loop.settings.MaxSkip = 3;
    std::vector<int> drawn;
    d.run(200, 0.030L, [&](int n) {
        if (!d.loop.renderer().skip) drawn.push_back(n);
        return true;
    });
    ASSERT_GT(drawn.size(), 40u);
    for (size_t i = 3; i + 1 < drawn.size(); ++i)
        EXPECT_EQ(drawn[i + 1] - drawn[i], 4) << "at frame " << drawn[i];
    EXPECT_EQ(d.loop.skipextra, 3);
}

TEST(Pacing, FastForwardSlowsTargetTimeAndDrawsOneFrameInN) {
    for (const double speed : {10.0, 25.0}) {
        SCOPED_TRACE(speed);
        fakedriver d;
        d.loop.settings.UndelayedSpeed = speed;
        d.loop.keydown(vk_tab); // the default fast-forward key
        std::vector<int> drawn;
        std::vector<long double> target;
        d.run(300, 0.005L, [&](int n) {
            if (!d.loop.renderer().skip) drawn.push_back(n);
            target.push_back(d.loop.targettime);
            return true;
        });
        EXPECT_TRUE(d.loop.fastforward);
        // Before the catch-up limit is reached, emulated time moves speed times slower than a frame.
        for (int n = 3; n < 20; ++n)
            EXPECT_NEAR(double(target[size_t(n) + 1] - target[size_t(n)]), double(frametarget / speed),
                        0.01 * double(frametarget / speed));
        // Once behind (after a dozen frames), one frame in speed is drawn.
        std::erase_if(drawn, [](int n) { return n < 30; });
        ASSERT_GT(drawn.size(), 8u);
        for (size_t i = 0; i + 1 < drawn.size(); ++i)
            EXPECT_EQ(drawn[i + 1] - drawn[i], int(speed)) << drawn[i];
    }
}

TEST(Pacing, StallIsNotCaughtUp) {
    fakedriver d;
    long double stallend = 0;
    int after = 0;
    double worstlag = 0;
    d.run(400, 0.002L, [&](int n) {
        if (n == 100) {
            d.clock.t += 3.0L; // the window was dragged for 3 s
            stallend = d.clock.t;
        } else if (stallend > 0) {
            if (d.clock.t <= stallend + 1.0L) ++after;
            worstlag = std::max(worstlag, double(d.clock.t - d.loop.targettime));
        }
        return true;
    });
    // One second after the stall holds one second of frames, plus at most 0.2 s of catch-up.
    EXPECT_GE(after, 55);
    EXPECT_LE(after, 60 + 12 + 1);
    EXPECT_LE(worstlag, 0.2 + 0.02);
}

TEST(Pacing, MinimisedDrawsNothingButEmulationAndSoundGoOn) {
    fakedriver d;
    d.window.minimised = true;
    d.run(120, 0.002L);
    EXPECT_EQ(d.loop.totalframes, 120);
    EXPECT_EQ(d.loop.drawnframes, 0);
    // Two seconds of machine time give two seconds of samples, after the pages of silence the
    // output starts with.
    EXPECT_NEAR(double(d.loop.soundunit().renderedsamples), 120 * 44100 * double(frametarget), 4000);
}

// An output that claims to wait for the vertical blank: its present blocks for blocktime on the
// fake clock.
struct fakevsync : tgfxwrapnull {
    static inline fakeclock* clock = nullptr;
    static inline long double blocktime = 0;
    static inline int presents = 0;
    std::string outputname() const override { return "fakevsync"; }
    bool vsyncactive() override { return vsyncwanted; }
    void drawscreen() override {
        ++presents;
        if (clock) clock->t += blocktime;
    }
};

void registerfakevsync() {
    static bool done = false;
    if (done) return;
    done = true;
    registergfxoutput({"fakevsync", -300, [] { return std::unique_ptr<tgfxwrap>(new fakevsync); }});
}

TEST(Vsync, RateMatching) {
    const double c = double(gbframerate);
    const struct {
        double refresh;
        bool matches;
    } cases[] = {{60, true},  {59.94, true}, {120, true},  {30, true}, {20, true},   {15, true},
                 {75, false}, {50, false},   {144, false}, {0, false}, {-60, false}, {c / 0.51, false}};
    for (const auto& k : cases) EXPECT_EQ(vsyncratematches(c, k.refresh), k.matches) << k.refresh;
    EXPECT_EQ(computeskipextra(false, c, 60, 3), 3);
    EXPECT_EQ(computeskipextra(true, c, 60, 3), 3);
    EXPECT_EQ(computeskipextra(true, c, 30, 3), 4); // a 30 Hz monitor shows every second frame
    EXPECT_EQ(computeskipextra(true, c, 60, 20), 10);
    EXPECT_EQ(computeskipextra(true, c, 60, -2), 0);
}

TEST(Vsync, FailureReasons) {
    registerfakevsync();
    const struct {
        int mode;
        double refresh;
        const char* output;
        bool on;
        const char* reason;
    } cases[] = {
        {0, 60, "fakevsync", true, "no error"},
        {0, 75, "fakevsync", false, "framerate does not match"},
        {6, 75, "fakevsync", false, "framerate does not match"},
        {4, 60, "fakevsync", false, "disabled in config"},
        {1, 60, "null", false, "not supported by graphics output"},
        {1, 75, "fakevsync", true, "no error"},
    };
    for (const auto& k : cases) {
        fakedriver d;
        d.window.refresh = k.refresh;
        d.loop.settings.VSync = k.mode;
        d.loop.settings.GfxOut = k.output;
        d.loop.initgraphics();
        EXPECT_EQ(d.loop.vsyncon, k.on) << k.mode << " " << k.refresh;
        EXPECT_STREQ(vsyncfailuretexts[d.loop.vsyncfailure], k.reason) << k.mode << " " << k.refresh;
    }
}

TEST(Vsync, TwoVblanksPerFrameOn120Hz) {
    registerfakevsync();
    fakedriver d;
    fakevsync::clock = &d.clock;
    fakevsync::blocktime = 1 / 120.0L;
    fakevsync::presents = 0;
    d.window.refresh = 120;
    d.loop.settings.VSync = 2;
    d.loop.settings.GfxOut = "fakevsync";
    d.loop.initgraphics();
    ASSERT_TRUE(d.loop.vsyncon);
    EXPECT_FALSE(d.loop.vsynctimed);
    d.run(120, 0.001L);
    fakevsync::clock = nullptr;
    EXPECT_TRUE(d.loop.vsyncon);
    EXPECT_EQ(d.loop.drawnframes, 120);
    EXPECT_EQ(fakevsync::presents, 240);
    // The monitor holds the pace: two refreshes of 1/120 s per frame, no sleeping.
    EXPECT_NEAR(double(d.clock.t - 1000), 120 * (2 / 120.0 + 0.001), 0.01);
    EXPECT_EQ(d.clock.sleeps, 0);
}

TEST(Vsync, OutputThatDoesNotWaitIsDetected) {
    registerfakevsync();
    fakedriver d;
    fakevsync::clock = &d.clock;
    fakevsync::blocktime = 0; // presents at 200 frames per second
    d.window.refresh = 60;
    d.loop.settings.VSync = 1;
    d.loop.settings.GfxOut = "fakevsync";
    d.loop.initgraphics();
    ASSERT_TRUE(d.loop.vsyncon);
    int switchedat = -1;
    d.run(100, 0.005L, [&](int n) {
        if (switchedat < 0 && !d.loop.vsyncon) switchedat = n;
        return true;
    });
    fakevsync::clock = nullptr;
    EXPECT_EQ(switchedat, 11); // the twelfth present
    EXPECT_STREQ(vsyncfailuretexts[d.loop.vsyncfailure], "runtime detection");
    EXPECT_GT(d.clock.sleeps, 0); // paced by the clock from then on
}

TEST(Loop, PauseRunsItsOwnMessageLoopAndResumes) {
    fakedriver d;
    int pausedmessages = 0;
    d.window.onmessages = [&] {
        if (d.loop.paused && ++pausedmessages == 5) d.loop.togglepause();
    };
    d.run(30, 0.002L, [&](int n) {
        if (n == 10) d.loop.togglepause();
        return true;
    });
    EXPECT_EQ(pausedmessages, 5);
    EXPECT_EQ(d.loop.totalframes, 30);
    EXPECT_FALSE(d.loop.paused);
}

TEST(Loop, StopFromThePauseLoopEndsTheRun) {
    fakedriver d;
    d.window.onmessages = [&] {
        if (d.loop.paused) d.loop.stop();
    };
    d.run(1000, 0.002L, [&](int n) {
        if (n == 10) d.loop.togglepause();
        return true;
    });
    EXPECT_EQ(d.loop.totalframes, 11);
    EXPECT_FALSE(d.loop.running);
}

TEST(Loop, SoundChannelsAndMessagesInTheCaption) {
    fakedriver d;
    d.loop.setsoundchannels(0x2, true);
    EXPECT_EQ(d.window.lastcaption, "yub - sound channels: 1 0 1 1");
    EXPECT_EQ(d.loop.soundunit().mutemask, 0x2);
    d.loop.setsoundchannels(0, true);
    EXPECT_EQ(d.window.lastcaption, "yub - sound channels: 1 1 1 1");
    d.clock.t += 1.6L; // the message expires
    d.loop.updatecaption();
    EXPECT_EQ(d.window.lastcaption, "yub - IDLE");
    d.loop.settings.FrameRate = true;
    d.loop.fpsshown = 7, d.loop.fpsemulated = 60;
    d.loop.updatecaption();
    EXPECT_EQ(d.window.lastcaption, "yub - 7/60");
    d.loop.closerom();
    EXPECT_EQ(d.window.lastcaption, "yub");
}

} // namespace
