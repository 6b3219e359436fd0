// The input-latency reducer: how long it sleeps before a frame, and how it gives up when its
// sleeping makes frames late.
#include "driver/joysleep.h"
#include "driverfixture.h"
#include <gtest/gtest.h>

using namespace yub;
using namespace yubtest;

namespace {

TEST(JoySleep, SleepsTheRefreshPeriodLessEmulationAndMargin) {
    const struct {
        int mode;
        double refresh, emulation;
        int sleepms;
    } cases[] = {
        {1, 60, 0.001, 12}, // fast emulation: margin 4 ms, 16.7 - 4 - 1
        {1, 60, 0.002, 8},  // margin 7 ms: 16.7 - 7 - 2
        {2, 60, 0.002, 10}, // "JoySleepMargin" 5 ms
        {1, 60, 0.004, 0},  // more than a fifth of the period: no sleep
        {1, 75, 0.001, 0},  // only for monitors near 60 Hz
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.emulation);
        fakeclock clock;
        tjoysleep j;
        j.setvsync(k.refresh);
        j.emulationtime(k.emulation);
        j.frame(clock, {k.mode, 0.005, true, false, {}});
        EXPECT_EQ(clock.sleeps, k.sleepms);
    }
}

TEST(JoySleep, SkippedAndLateFramesDoNotSleep) {
    fakeclock clock;
    tjoysleep j;
    j.setvsync(60);
    j.emulationtime(0.001);
    j.skip(2);
    j.frame(clock, {});
    j.frame(clock, {});
    EXPECT_EQ(clock.sleeps, 0);
    tjoysleep::tframe skipped;
    skipped.skipped = true;
    j.frame(clock, skipped);
    EXPECT_EQ(clock.sleeps, 0);
    clock.t += 0.03L; // later than 1.4 refresh periods
    j.frame(clock, {});
    EXPECT_EQ(clock.sleeps, 0);
    j.frame(clock, {});
    EXPECT_EQ(clock.sleeps, 12);
}

TEST(JoySleep, GivesUpWhenSleepingMakesFramesLate) {
    for (int mode : {1, 2}) {
        fakeclock clock;
        tjoysleep j;
        j.setvsync(60);
        j.emulationtime(0.001);
        int cycles = 0;
        tjoysleep::tframe f;
        f.mode = mode;
        while (!j.disabled && cycles < 20) {
            j.frame(clock, f); // sleeps
            clock.t += 0.03L;
            j.frame(clock, f); // late after a sleep
            ++cycles;
        }
        if (mode == 1) {
            // 300 to 600 at 50 less 2 a cycle.
            EXPECT_EQ(cycles, 7);
            const int before = clock.sleeps;
            j.frame(clock, f);
            EXPECT_EQ(clock.sleeps, before);
        } else {
            EXPECT_FALSE(j.disabled); // always on
        }
    }
}

} // namespace
