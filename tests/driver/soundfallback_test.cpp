// A sound card that cannot be opened: the user is told once, in a box, and the sound settings
// switch off, instead of the game playing on silently through the null output.
#include "driverfixture.h"
#include "sound/sdloutput.h"
#include <cstdlib>
#include <gtest/gtest.h>

using namespace yubtest;

TEST(SoundFallback, ACardThatCannotOpenIsNamedOnceAndSoundSwitchesOff) {
    // SDL knows no such driver: its audio start fails as on a machine without a sound device.
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    yub::registersdlsoundoutput();
    fakedriver d(false);
    d.loop.settings.SoundOut = "auto";
    d.loop.settings.WaveOut = true;
    d.loop.applysettings(false);
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second, "error");
    EXPECT_EQ(d.window.boxes[0].first.rfind("sound output: SDL audio init failed", 0), 0u)
        << d.window.boxes[0].first;
    EXPECT_FALSE(d.loop.settings.WaveOut) << "kept off, so the next start does not ask again";
    EXPECT_EQ(d.window.settingssaved, 1) << "and written to the settings file at once";
    // Applying again (the options dialog, a reset) says nothing more.
    d.loop.applysettings(false);
    EXPECT_EQ(d.window.boxes.size(), 1u);
    // The game still runs, paced by the clock.
    loadidlerom(d.loop);
    d.run(10, 0.002L);
    EXPECT_EQ(d.loop.totalframes, 10);
}
