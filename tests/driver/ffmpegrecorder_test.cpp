// The compressed recordings through the driver as the window makes them: each format's file, read
// back by ffprobe, has its streams, codecs, picture size and length; the sound only where the
// format carries it. The AVI gets its sound track too, and ffprobe reads that one as well.
#include "driver/ffmpegrecorder.h"
#include "driverfixture.h"
#include "tempdir.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <map>

using namespace yub;
using namespace yubtest;
namespace fs = std::filesystem;

namespace {

// "key=value" lines of ffprobe for the file's streams and format.
std::multimap<std::string, std::string> probe(const fs::path& file) {
    std::multimap<std::string, std::string> facts;
    const std::string command =
        std::string(YUB_FFPROBE) +
        " -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,nb_read_frames:"
        "format=duration,format_name -of default=noprint_wrappers=1 '" +
        file.string() + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return facts;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        const size_t eq = l.find('=');
        if (eq != std::string::npos) facts.emplace(l.substr(0, eq), l.substr(eq + 1));
    }
    EXPECT_EQ(pclose(p), 0) << file;
    return facts;
}

bool has(const std::multimap<std::string, std::string>& f, const std::string& key, const std::string& value) {
    const auto [a, b] = f.equal_range(key);
    for (auto i = a; i != b; ++i)
        if (i->second == value) return true;
    return false;
}

struct recordingcase {
    const char* format;
    const char* extension;
    const char* videocodec;
    const char* audiocodec; // none: no sound stream
    const char* width;
};

TEST(FfmpegRecorder, EachFormatHasItsStreamsSizeAndLength) {
    if (std::string(YUB_FFPROBE).empty()) GTEST_SKIP() << "ffprobe not found (Debian package ffmpeg)";
    // The module, as the program finds it beside itself.
    ::setenv("YUB_FFMPEG_MODULE", YUB_FFMPEG_MODULE, 1);
    const recordingcase cases[] = {
        {"mp4", ".mp4", "h264", "aac", "640"},           {"webm", ".webm", "vp9", "opus", "640"},
        {"gif", ".gif", "gif", nullptr, "320"},          {"apng", ".png", "apng", nullptr, "320"},
        {"avi", ".avi", "rawvideo", "pcm_s16le", "160"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.format);
        ttempdir dir;
        fakedriver d;
        d.loop.programdir = dir.path;
        d.loop.settings.RecordPrefix = "rec";
        d.loop.settings.RecordFormat = k.format;
        d.loop.settings.RecordAVI = true;
        d.loop.settings.RecordHalfSpeed = false;
        d.loop.videoencoder = ffmpegencoderfactory();
        d.runon(120); // two seconds of the machine's time
        const fs::path file = d.loop.recordingname() + k.extension;
        d.loop.restartsound(false); // the recording ends, its file is finished
        ASSERT_TRUE(d.window.boxes.empty()) << d.window.boxes[0].first;
        ASSERT_TRUE(fs::exists(file)) << file;
        const auto facts = probe(file);
        EXPECT_TRUE(has(facts, "codec_name", k.videocodec)) << file;
        EXPECT_TRUE(has(facts, "width", k.width));
        if (k.audiocodec) {
            EXPECT_TRUE(has(facts, "codec_type", "audio"));
            EXPECT_TRUE(has(facts, "codec_name", k.audiocodec));
        } else {
            EXPECT_FALSE(has(facts, "codec_type", "audio"));
        }
        // Two seconds: as long as the pictures were (APNG's reader knows no length, only frames).
        const auto duration = facts.find("duration");
        ASSERT_NE(duration, facts.end());
        if (duration->second != "N/A") {
            EXPECT_NEAR(std::stod(duration->second), 119 / 59.7275, 0.15);
        }
        const auto frames = facts.find("nb_read_frames");
        ASSERT_NE(frames, facts.end());
        EXPECT_NEAR(std::stod(frames->second), std::string(k.format) == "gif" ? 60 : 119, 2)
            << "a GIF takes every second picture";
    }
}

TEST(FfmpegRecorder, AFormatThatCannotBeMadeIsSaidAndRecordingStops) {
    ttempdir dir;
    fakedriver d;
    d.loop.programdir = dir.path;
    d.loop.settings.RecordFormat = "mp4";
    d.loop.settings.RecordAVI = true;
    // Without an encoder factory (a program built without the media library).
    d.loop.restartsound(true);
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].first, "Recording mp4 files is not available in this program; choose AVI.");
    EXPECT_FALSE(d.loop.settings.RecordAVI);
}

} // namespace
