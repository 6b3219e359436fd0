// A sound card that cannot be opened (a machine without a sound device): the game plays on silently,
// the status says why, the user's sound settings stay as they were so a later start with a device
// has sound, and a WAV recording still takes the emulated sound.
#include "driverfixture.h"
#include "sound/sdloutput.h"
#include "tempdir.h"
#include <cstdlib>
#include <gtest/gtest.h>

using namespace yubtest;

namespace {

struct nodevice : ::testing::Test {
    fakedriver d{false};
    void SetUp() override {
        // SDL knows no such driver: its audio start fails as on a machine without a sound device.
        ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        yub::registersdlsoundoutput();
        d.loop.settings.SoundOut = "auto";
        d.loop.settings.WaveOut = true;
    }
};

TEST_F(nodevice, TheGamePlaysSilentlyWithAStatusMessageAndTheSettingsStay) {
    d.loop.applysettings(false);
    EXPECT_TRUE(d.window.boxes.empty()) << d.window.boxes[0].first;
    EXPECT_NE(
        d.window.lastcaption.find("no sound device, playing silently (sound output: SDL audio init failed"),
        std::string::npos)
        << d.window.lastcaption;
    EXPECT_TRUE(d.loop.settings.WaveOut) << "the next start, on a machine with sound, plays it";
    EXPECT_EQ(d.window.settingssaved, 0);
    // The game runs, paced by the clock; applying the settings again (the options dialog, a reset)
    // says nothing more.
    loadidlerom(d.loop);
    d.run(100, 0.02L);
    EXPECT_EQ(d.loop.totalframes, 100);
    EXPECT_EQ(d.window.lastcaption.find("no sound device"), std::string::npos) << "the message expired";
    d.loop.applysettings(false);
    EXPECT_EQ(d.window.lastcaption.find("no sound device"), std::string::npos);
    EXPECT_TRUE(d.window.boxes.empty());
}

TEST_F(nodevice, AWavRecordingStillTakesTheEmulatedSound) {
    ttempdir dir;
    d.loop.settings.WavFileOut = true;
    d.loop.settings.RecordPrefix = (dir.path / "rec").string();
    loadidlerom(d.loop);
    d.run(60, 0.02L);
    d.loop.applysettings(false); // ends this recording: its file is complete
    d.loop.settings.WavFileOut = false;
    d.loop.applysettings(false);
    EXPECT_TRUE(d.loop.settings.WaveOut);
    std::vector<std::filesystem::path> wavs;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().extension() == ".wav") wavs.push_back(e.path());
    ASSERT_FALSE(wavs.empty());
    uintmax_t largest = 0;
    for (const auto& w : wavs) largest = std::max(largest, std::filesystem::file_size(w));
    // A second of stereo 16-bit sound at 44.1 kHz, near enough: the frames run, not the host's time.
    EXPECT_NEAR(double(largest), 60 / 59.7275 * 44100 * 4, 44100 * 4 * 0.1);
}

} // namespace
