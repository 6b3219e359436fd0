// Screenshots and recordings through the driver: the "scrnshot" numbering, the picture without the
// overlays, the bitmap series, and AVI files read back by an independent reader.
#include "batteryfixture.h"
#include "driver/aviwriter.h"
#include "driverfixture.h"
#include "tempdir.h"
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace yub;
using namespace yubtest;
namespace fs = std::filesystem;

namespace {

// The bytes are joined lowest first, so A0 00 00 00 reads as 160. Nothing checks the length: the
// caller must know that at + 3 lies inside the vector, which the screenshot test ensures before it
// reads offsets 18 and 22.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct avifacts {
    uint32_t rate = 0, scale = 0, frames = 0, width = 0, height = 0;
    // The sound track, when there is one.
    uint32_t samplerate = 0, channels = 0, bits = 0, sampleframes = 0;
};

// The AVI as the independent reader sees it; the test fails with the reader's reason.
avifacts readavi(const fs::path& file) {
    avifacts f;
    const std::string command = std::string(YUB_PYTHON) + " " + YUB_AVICHECK + " '" + file.string() + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return f;
    }
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int status = pclose(p);
    EXPECT_TRUE(got && status == 0) << file << ": " << line;
    const int n = std::sscanf(line, "%u %u %u %u %u %u %u %u %u", &f.rate, &f.scale, &f.frames, &f.width,
                              &f.height, &f.samplerate, &f.channels, &f.bits, &f.sampleframes);
    if (n != 5 && n != 9) ADD_FAILURE() << file << ": " << line;
    return f;
}

bool havereader() { return std::string(YUB_PYTHON).size() > 0; }

// A driver whose program folder is a temporary directory, so recordings and screenshots land where
// files() can find them.
struct recdriver : fakedriver {
    ttempdir dir;
    recdriver() {
        loop.programdir = dir.path;
        loop.settings.RecordPrefix = "rec";
    }
    // The search goes into subfolders, since screenshots go to scrnshot. Directory order is
    // unspecified, so the result is sorted; callers rely on that when they take the first bitmap
    // as frame 0.
    std::vector<fs::path> files(const std::string& ext) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.path))
            if (e.path().extension() == ext) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// 262144 / 4389 is the Game Boy's 59.7275 frames per second at speed 1. Dividing a wanted rate by
// that number turns it into a speed factor, as with 29.97. For 1.5 frames per second halved, 15/10
// becomes 15/20, because half of 15 is no integer.
TEST(AviRate, FromTheSpeedFactor) {
    const struct {
        double speed;
        bool half;
        uint32_t rate, scale;
    } cases[] = {
        {1.0, false, 262144, 4389},
        {1.0, true, 131072, 4389}, // even rate: halved
        {2.0, false, 100000000, 837135},
        {2.0, true, 50000000, 837135},
        {29.97 / 59.727500569605832762, false, 30000, 1001},
        {59.94 / 59.727500569605832762, false, 60000, 1001},
        {59.94 / 59.727500569605832762, true, 30000, 1001},
        {1.5 / 59.727500569605832762, true, 15, 20}, // odd rate: the scale doubles
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.speed);
        const tavirate r = avirate(k.speed, k.half);
        EXPECT_EQ(r.rate, k.rate);
        EXPECT_EQ(r.scale, k.scale);
    }
}

TEST(Recording, HalfSpeedAtSpeedOneWritesEverySecondFrame) {
    if (!havereader()) GTEST_SKIP() << "python3 not found: the AVI reader cannot run";
    recdriver d;
    d.loop.settings.RecordAVI = d.loop.settings.RecordMovie = true;
    d.runon(41);
    const std::vector<fs::path> avis = d.files(".avi"), bmps = d.files(".bmp");
    ASSERT_EQ(avis.size(), 1u);
    EXPECT_EQ(avis[0], fs::path(d.loop.recordingname() + ".avi"));
    const avifacts f = readavi(avis[0]);
    EXPECT_EQ(f.rate, 131072u);
    EXPECT_EQ(f.scale, 4389u);
    EXPECT_EQ(f.width, 160u);
    EXPECT_EQ(f.height, 144u);
    EXPECT_NEAR(double(f.frames), 20, 1);
    ASSERT_EQ(bmps.size(), f.frames) << "one bitmap per AVI frame";
    EXPECT_EQ(bmps[0].filename(), fs::path(d.loop.recordingname() + "-00000.bmp").filename());
    EXPECT_EQ(d.loop.recordframe, int32_t(f.frames));
    // The sound of the same time beside the pictures, as 16-bit stereo PCM at the sound's rate.
    EXPECT_EQ(f.samplerate, 44100u);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.bits, 16u);
    EXPECT_NEAR(double(f.sampleframes) / 44100, double(f.frames) * f.scale / f.rate, 0.05)
        << "as long as the pictures";
    EXPECT_EQ(d.window.lastcaption.rfind("yub - recording 0:00, ", 0), 0u) << d.window.lastcaption;
    EXPECT_NE(d.window.lastcaption.find(" MB"), std::string::npos);
}

// With halving off the rate stays at 262144, and 30 frames run must leave between 28 and 30 in the
// file.
TEST(Recording, FullSpeedWritesEveryFrame) {
    if (!havereader()) GTEST_SKIP() << "python3 not found: the AVI reader cannot run";
    recdriver d;
    d.loop.settings.RecordAVI = true;
    d.loop.settings.RecordHalfSpeed = false;
    d.runon(30);
    ASSERT_EQ(d.loop.avifiles().size(), 1u);
    const avifacts f = readavi(d.loop.avifiles()[0]);
    EXPECT_EQ(f.rate, 262144u);
    EXPECT_EQ(f.scale, 4389u);
    EXPECT_NEAR(double(f.frames), 29, 1);
}

TEST(Recording, LongAviIsSplitIntoFilesPlayersRead) {
    if (!havereader()) GTEST_SKIP() << "python3 not found: the AVI reader cannot run";
    recdriver d;
    d.loop.settings.RecordAVI = true;
    d.loop.settings.RecordHalfSpeed = false;
    d.loop.avisplitsize = 300000; // four frames of 69120 bytes with their headers and index
    d.runon(30);
    const std::vector<fs::path> parts = d.loop.avifiles();
    // A picture takes 160 * 144 * 3 = 69120 bytes. Four make 276480 and fit in 300000, five would
    // make 345600. About 29 frames at four per file therefore need at least seven files.
    ASSERT_GE(parts.size(), 7u);
    uint32_t total = 0;
    for (const fs::path& part : parts) {
        SCOPED_TRACE(part);
        EXPECT_LE(fs::file_size(part), 300000u);
        total += readavi(part).frames;
    }
    // The sum over the parts must equal the driver's own count, so no frame is lost or written
    // twice where one file ends and the next begins.
    EXPECT_EQ(total, uint32_t(d.loop.recordframe));
    EXPECT_EQ(parts[1].filename(), fs::path(d.loop.recordingname() + "-part2.avi").filename());
}

// A disk that fills up during the recording, as the file size limit makes it: the user is told
// once, recording stops, and the frames written so far play.
TEST(Recording, FullDiskKeepsThePlayableFramesAndSaysSo) {
    if (!havereader()) GTEST_SKIP() << "python3 not found: the AVI reader cannot run";
    recdriver d;
    d.loop.settings.RecordAVI = true;
    d.loop.settings.RecordHalfSpeed = false;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // fail with an error that the driver can report.
    const auto oldsignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Five pictures take 345600 bytes and a sixth would bring them to 414720, past the limit. This
    // is the soft limit; the hard one stays as it was, so the old value can be set again without
    // privileges.
    small.rlim_cur = 400000; // five frames and the headers
    setrlimit(RLIMIT_FSIZE, &small);
    d.runon(20);
    // Limit and signal handler are restored before the first assertion: a failing ASSERT returns
    // from the test and would leave both in force for later tests in this process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldsignal);
    ASSERT_EQ(d.window.boxes.size(), 1u);
    // rfind with position 0 tests for a prefix, leaving the text after it, the reason for the
    // failure, open.
    EXPECT_EQ(d.window.boxes[0].first.rfind("AVI recording: write failed: ", 0), 0u)
        << d.window.boxes[0].first;
    EXPECT_FALSE(d.loop.settings.RecordAVI);
    ASSERT_EQ(d.loop.avifiles().size(), 1u);
    EXPECT_EQ(readavi(d.loop.avifiles()[0]).frames, 5u);
}

TEST(Recording, AviWithoutFramesIsDeleted) {
    recdriver d;
    d.loop.settings.RecordAVI = true;
    // Starting the sound output opens the recording and stopping it closes the file. No frame is
    // run in between, so the AVI stays empty.
    d.loop.restartsound(true);
    // Shows that the file was there, so the empty listing below means it was deleted and not that
    // it was never made.
    EXPECT_TRUE(fs::exists(d.loop.recordingname() + ".avi"));
    d.loop.restartsound(false);
    EXPECT_TRUE(d.files(".avi").empty());
    EXPECT_TRUE(d.window.boxes.empty());
}

TEST(Recording, UnknownCodecSwitchesAviRecordingOff) {
    recdriver d;
    d.loop.settings.RecordAVI = true;
    d.loop.settings.RecordAVIfourCC = "XVID";
    d.loop.restartsound(true);
    EXPECT_FALSE(d.loop.settings.RecordAVI);
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_NE(d.window.boxes[0].first.find("XVID"), std::string::npos);
    EXPECT_TRUE(d.files(".avi").empty());
}

TEST(Recording, NeverOverwritesAnEarlierRecording) {
    recdriver d;
    d.loop.settings.WavFileOut = true;
    d.loop.settings.WaveOut = false;
    d.loop.settings.RecordMovie = true;
    d.runon(6);
    const std::string first = d.loop.recordingname();
    ASSERT_TRUE(fs::exists(first + ".wav"));
    ASSERT_TRUE(fs::exists(first + "-00000.bmp"));
    // The contents are kept in memory, so the second run can be shown to leave the first files
    // unchanged byte for byte.
    const auto wav = readbytes(first + ".wav"), bmp = readbytes(first + "-00000.bmp");
    // Settings applied again within the same second start a second recording.
    d.runon(6);
    EXPECT_NE(d.loop.recordingname(), first);
    EXPECT_EQ(readbytes(first + ".wav"), wav);
    EXPECT_EQ(readbytes(first + "-00000.bmp"), bmp);
    EXPECT_TRUE(fs::exists(d.loop.recordingname() + ".wav"));
}

// A recording's name says when it began, in the local time, as "rec-2027-01-04_21-05-09".
TEST(Recording, NamesCarryTheLocalDateAndTime) {
    recdriver d;
    d.loop.settings.WavFileOut = true;
    d.loop.settings.WaveOut = false;
    const std::time_t before = std::time(nullptr);
    d.loop.restartsound(true);
    const std::string name = fs::path(d.loop.recordingname()).filename().string();
    std::tm local{};
    localtime_r(&before, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    EXPECT_EQ(name.rfind(std::string("rec-") + day + "_", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("rec-2027-01-04_21-05-09").size()) << name;
    d.loop.restartsound(false);
}

// The settings restart the recording while nothing plays (the program's start, a ROM loaded, the
// options applied): those restarts leave no empty WAV files beside the one that got the sound.
TEST(Recording, RestartsBeforeAnySoundLeaveNoEmptyWavFiles) {
    recdriver d;
    d.loop.settings.WavFileOut = true;
    d.loop.settings.WaveOut = false;
    for (int i = 0; i < 3; ++i) d.loop.restartsound(true);
    d.runon(10);
    d.loop.restartsound(false);
    const auto wavs = d.files(".wav");
    ASSERT_EQ(wavs.size(), 1u);
    EXPECT_GT(fs::file_size(wavs[0]), 10000u);
}

// An installed program puts its recordings and screenshots in the user's videos and pictures folders.
TEST(Recording, TheUsersFoldersTakeRecordingsAndScreenshotsWhenSet) {
    recdriver d;
    d.loop.recordingdir = d.dir.path / "Videos" / "yub";
    d.loop.screenshotdir = d.dir.path / "Pictures" / "yub";
    d.loop.settings.WavFileOut = true;
    d.loop.settings.WaveOut = false;
    d.runon(5);
    d.loop.takescreenshot(false);
    d.loop.restartsound(false);
    EXPECT_EQ(fs::path(d.loop.recordingname()).parent_path(), d.loop.recordingdir);
    EXPECT_TRUE(fs::exists(d.loop.recordingname() + ".wav"));
    EXPECT_TRUE(fs::exists(d.loop.screenshotdir / "yub00001.bmp"));
    EXPECT_FALSE(fs::exists(d.dir.path / "scrnshot"));
}

TEST(Screenshots, NumberedOnFromTheFilesThere) {
    recdriver d;
    const fs::path shots = d.dir.path / "scrnshot";
    fs::create_directories(shots);
    // Number 41 is the highest that counts, so the next shot is 42. Had other99.bmp counted, it
    // would be 100.
    d.dir.file("scrnshot/yub00041.bmp", {1});
    d.dir.file("scrnshot/yubextra7.png", {1});
    d.dir.file("scrnshot/other99.bmp", {1});
    d.loop.takescreenshot(false);
    ASSERT_TRUE(fs::exists(shots / "yub00042.bmp"));
    EXPECT_EQ(d.window.lastcaption, "yub - screenshot saved: 42");
    const auto bmp = readbytes(shots / "yub00042.bmp");
    // A BMP starts with 54 bytes of headers, with width at offset 18 and height at 22. The check
    // keeps le32 inside the file.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(le32(bmp, 18), 160u);
    EXPECT_EQ(le32(bmp, 22), 144u);
    d.dir.file("scrnshot/yub00043.bmp", {1});
    d.loop.takescreenshot(false);
    EXPECT_TRUE(fs::exists(shots / "yub00044.bmp")) << "a name that exists is skipped";
    EXPECT_EQ(readbytes(shots / "yub00043.bmp"), std::vector<uint8_t>{1});
}

TEST(Screenshots, OutputThatCannotBeReadIsReported) {
    recdriver d;
    d.loop.settings.GfxOut = "null";
    d.loop.settings.bpp = 1; // 8 bits per pixel: palette indices, no colours to read
    d.loop.initgraphics();
    // Makes sure the output really has 8 bits per pixel; otherwise the failure expected below
    // would not be tested.
    ASSERT_EQ(d.loop.output()->bitsperpixel, 8);
    d.loop.takescreenshot(false);
    EXPECT_EQ(d.window.lastcaption, "yub - screenshot failed: the picture cannot be read");
    EXPECT_TRUE(d.files(".bmp").empty());
}

TEST(Screenshots, KeyDuringPlayTakesThePictureWithoutTheMeters) {
    recdriver d;
    d.loop.settings.CpuMeter = true;
    // The key is bound before setupinput, which takes the bindings over from the settings.
    d.loop.settings.keys.keys[0][fn_screenshot] = vk_f5;
    d.loop.setupinput();
    d.loop.applysettings(false);
    EXPECT_FALSE(d.loop.cpumeter) << "the setting is the debugger window's meter, not bars over the game";
    d.loop.cpumeter = true;
    d.runon(12, [&](int n) {
        if (n == 4) d.loop.keydown(vk_f5);
        if (n == 5) d.loop.keyup(vk_f5);
    });
    const fs::path shot = d.dir.path / "scrnshot" / "yub00001.bmp";
    ASSERT_TRUE(fs::exists(shot));
    // The idle ROM's screen is empty at the top, where the meters draw their bars: the top rows
    // are row 20 again.
    const auto bmp = readbytes(shot);
    ASSERT_EQ(bmp.size(), 54u + 160 * 144 * 3);
    // BMP rows are stored bottom first, so row 0 starts at 54 + 143 * 480. A row of 480 bytes is a
    // multiple of four and needs no padding.
    auto row = [&](int y) { return bmp.begin() + 54 + (143 - y) * 160 * 3; };
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(std::equal(row(y), row(y) + 480, row(20))) << "row " << y;
}

// The idle ROM spins on JR $: with the detector on, the load bar's part for detected idle loops
// (red, colour 249) takes the share of lines spent in the loop; off, the bar is all work (yellow).
TEST(CpuMeter, ShowsTheShareOfLinesInDetectedLoops) {
    for (const bool on : {true, false}) {
        fakedriver d;
        d.loop.settings.core.WaitloopDetect = on;
        d.loop.applysettings(false);
        d.loop.cpumeter = true;
        d.run(10, 0.001);
        const yub::tgfxwrap& out = *d.loop.output();
        ASSERT_EQ(out.bytesperpixel, 4);
        // Builds a pixel in the output's own format by keeping the top bits of each colour part:
        // with 5 bits, 255 >> 3 gives 31, which is then shifted into place.
        auto colour = [&](int r, int g, int b) {
            auto part = [](int v, int bits, int shift) { return uint32_t(v >> (8 - bits)) << shift; };
            return part(r, out.redbits, out.redshift) | part(g, out.greenbits, out.greenshift) |
                   part(b, out.bluebits, out.blueshift);
        };
        uint32_t pixel = 0;
        std::memcpy(&pixel, out.ownbuffer.data() + 100 * 4, 4); // row 0, in the bar's second part
        EXPECT_EQ(pixel, on ? colour(255, 0, 0) : colour(255, 255, 0)) << (on ? "on" : "off");
    }
}

TEST(Screenshots, SaveAsWritesPngOrSaysWhy) {
    recdriver d;
    const fs::path png = d.dir.path / "shot.png";
    EXPECT_TRUE(d.loop.savescreenshotas(png.string()));
    const auto bytes = readbytes(png);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');
    EXPECT_EQ(bytes[2], 'N');
    EXPECT_FALSE(d.loop.savescreenshotas((d.dir.path / "shot.jpg").string()));
    // One box in total: the refused .jpg caused it, and the PNG saved before said nothing.
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second, "error");
    // Without a ROM there is no picture to save, even under a name that worked above.
    fakedriver norom(false);
    EXPECT_FALSE(norom.loop.savescreenshotas(png.string()));
}

} // namespace
