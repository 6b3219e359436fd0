// The paged output model, the group, the null output, the WAV writer and yub-headless --wav.
#include "sound/soundoutput.h"
#include "sound/wavoutput.h"
#include "tempdir.h"
#include "testdata.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace yub;
namespace fs = std::filesystem;

namespace {

// Reads size bytes at offset at, lowest byte first: 0x44, 0xAC gives 0xAC44 = 44100. It does not
// check the range, so callers assert the file size beforehand.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

// A file that cannot be opened gives an empty vector, which the size assertions then catch.
std::vector<uint8_t> readfile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Records the pages handed to the device.
struct tpagerecorder : Tsoundoutput {
    std::vector<std::vector<uint8_t>> pages;
    bool timed = false;
    // Points at a flag outside the object, so that a test can still read it once the recorder is
    // gone.
    bool* destroyed = nullptr;
    ~tpagerecorder() override {
        if (destroyed) *destroyed = true;
    }
    const char* classname() const override { return timed ? "tsoundoutputTimedRec" : "tsoundoutputRec"; }
    bool istimed() const override { return timed; }
    void writepage(const uint8_t* page) override {
        // Copies the page, because the pointer is only lent for the call. The base method still
        // runs afterwards, so the normal handling of a page is kept.
        pages.emplace_back(page, page + size_t(pagesize) * framebytes());
        Tsoundoutput::writepage(page);
    }
    // Plays the part of a device that reports a finished page.
    void ring() { notifypagedone(); }
};

TEST(SoundOutput, WavFileOfThousandStereoFrames) {
    yubtest::ttempdir dir;
    const fs::path file = dir.path / "a.wav";
    Tsoundoutputdiskwav w;
    w.filename = file.string();
    w.samplerate = 44100;
    w.channels = 2;
    w.bytespersample = 2;
    ASSERT_TRUE(w.init());
    // Until closed, both size fields are 0: a file cut short stays recognisable.
    auto open = readfile(file);
    // 12 bytes of RIFF header, 8 + 18 for the format chunk and 8 for the data chunk's header make
    // 46.
    ASSERT_EQ(open.size(), 46u);
    EXPECT_EQ(le(open, 4, 4), 0u);
    EXPECT_EQ(le(open, 42, 4), 0u);

    std::vector<uint8_t> frames(4000);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i);
    EXPECT_EQ(w.writex(frames.data(), 600), 600);
    // The first 600 frames of 4 bytes end at byte 2400, where this write goes on; together they
    // make 4000 bytes.
    EXPECT_EQ(w.writex(frames.data() + 2400, 400), 400);
    w.shutdown();

    const auto b = readfile(file);
    ASSERT_EQ(b.size(), 4046u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8 byte header: 4046 - 8 = 4038. Shutdown is what fills in
    // both sizes.
    EXPECT_EQ(le(b, 4, 4), 4038u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    // Pairs of file offset and expected value. The byte rate at 28 is 44100 x 4 = 176400, and the
    // 4 at offset 32 is the size of one stereo 16-bit frame.
    const std::pair<size_t, uint32_t> fields[] = {{16, 18},     {20, 1}, {22, 2},  {24, 44100},
                                                  {28, 176400}, {32, 4}, {34, 16}, {36, 0}};
    // The fields at 16, 24 and 28 are four bytes wide, the others two; reading a narrow one as
    // four would pull in its neighbour.
    for (auto [at, value] : fields)
        EXPECT_EQ(le(b, at, at >= 20 && at != 24 && at != 28 ? 2 : 4), value) << at;
    EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
    EXPECT_EQ(le(b, 42, 4), 4000u);
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), b.begin() + 46));
}

TEST(SoundOutput, WavMonoEightBitHeader) {
    yubtest::ttempdir dir;
    Tsoundoutputdiskwav w;
    w.filename = (dir.path / "m.wav").string();
    // Channels and sample size keep their defaults, mono and 8 bits, so one frame is one byte and
    // the byte rate equals the sample rate.
    w.samplerate = 22050;
    w.init();
    const uint8_t s[3] = {0x80, 0x81, 0x7F};
    w.writex(s, 3);
    w.shutdown();
    const auto b = readfile(dir.path / "m.wav");
    ASSERT_EQ(b.size(), 49u);
    EXPECT_EQ(le(b, 22, 2), 1u);
    EXPECT_EQ(le(b, 28, 4), 22050u);
    EXPECT_EQ(le(b, 32, 2), 1u);
    EXPECT_EQ(le(b, 34, 2), 8u);
}

TEST(SoundOutput, WavOpenFailureStopsTheOutput) {
    Tsoundoutputdiskwav w;
    w.filename = "/nonexistent-dir/x.wav";
    try {
        w.init();
        FAIL();
    } catch (const tsounderror& e) {
        EXPECT_EQ(std::string(e.what()), "failed to open file /nonexistent-dir/x.wav for write");
    }
    // A failed init must not leave the output marked as running.
    EXPECT_FALSE(w.running);
}

TEST(SoundOutput, WriteCollectsFramesIntoPages) {
    tpagerecorder r;
    r.pagesize = 4;
    r.channels = 2;
    r.bytespersample = 2;
    r.init();
    std::vector<uint8_t> data(4 * 10);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    // Three frames do not fill a page of four, so nothing reaches the device yet.
    r.writex(data.data(), 3);
    EXPECT_TRUE(r.pages.empty());
    // Byte 12 is frame 3. Ten frames in all give two pages and a rest of two, and the second page
    // starts at byte 4 x 4 = 16.
    r.writex(data.data() + 12, 7); // completes two pages, keeps two frames
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_TRUE(std::equal(r.pages[1].begin(), r.pages[1].end(), data.begin() + 16));
    EXPECT_EQ(r.pagefill, 2);
    EXPECT_EQ(r.pageswritten, 2);
}

TEST(SoundOutput, PageSizeZeroIsAnError) {
    tpagerecorder r;
    r.pagesize = 0;
    uint8_t b[4] = {};
    // The check sits in the write path as well: this output was never initialised.
    EXPECT_THROW(r.writex(b, 1), tsounderror);
}

TEST(SoundOutput, PageSizeAndCountAreFixedWhileRunning) {
    tpagerecorder r;
    r.init();
    // While running, both setters are ignored without an error and the defaults of 1024 and 2
    // stay; after shutdown a new size is taken.
    r.setpagesize(10);
    r.setpagecount(9);
    EXPECT_EQ(r.pagesize, 1024);
    EXPECT_EQ(r.pagecount, 2);
    r.shutdown();
    r.setpagesize(10);
    EXPECT_EQ(r.pagesize, 10);
}

TEST(SoundOutput, InitRoundsTheRate) {
    tpagerecorder r;
    r.samplerate = 44099.6;
    r.init();
    // Truncation would give 44099.
    EXPECT_EQ(r.samplerateint, 44100);
}

TEST(SoundOutput, Names) {
    tsoundoutputnull n;
    tsoundoutputgroup g;
    Tsoundoutputdiskwav w;
    EXPECT_EQ(n.getname(), "null");
    EXPECT_EQ(g.getname(), "group");
    EXPECT_EQ(w.getname(), "diskwav");
    ASSERT_NE(findsoundoutput("NULL"), nullptr);
    EXPECT_EQ(findsoundoutput("nothing"), nullptr);
}

TEST(SoundOutput, GroupPicksFirstTimedMemberAsMaster) {
    tsoundoutputgroup g;
    EXPECT_FALSE(g.istimed());
    EXPECT_EQ(g.getdescription(), "group");
    auto* wav = new Tsoundoutputdiskwav;
    wav->filename.clear();
    g.add(wav);
    EXPECT_FALSE(g.istimed()) << "a WAV member alone does not pace emulation";
    auto* a = new tpagerecorder;
    a->timed = true;
    auto* b = new tpagerecorder;
    b->timed = true;
    g.add(a);
    g.add(b);
    // The WAV member was added first but is not timed, so the first timed one becomes master. The
    // description lists the master first, marked with a star, then the rest in the order added.
    EXPECT_EQ(g.master, a);
    EXPECT_EQ(g.getdescription(), "group->TimedRec*,diskwav,TimedRec");

    int calls = 0;
    // The callback is a plain function with a context pointer, so the lambda captures nothing and
    // gets the counter through its first argument.
    g.pagedone = {[](void* o, Tsoundoutput*) { ++*static_cast<int*>(o); }, &calls};
    g.samplerate = 32000;
    g.channels = 2;
    g.bytespersample = 2;
    g.pagesize = 8;
    g.init();
    // The group's init hands its own format to its members; 2 channels of 2 bytes make the 4 byte
    // frame.
    for (Tsoundoutput* m : g.items()) {
        EXPECT_TRUE(m->running);
        EXPECT_EQ(m->samplerateint, 32000);
        EXPECT_EQ(m->pagesize, 8);
        EXPECT_EQ(m->framebytes(), 4);
    }
    a->ring();
    b->ring();
    EXPECT_EQ(calls, 1) << "only the master reports pages";
    std::vector<uint8_t> data(32 * 4);
    EXPECT_EQ(g.writex(data.data(), 32), 32);
    // 32 frames in pages of 8 make four pages, and each member receives all of them.
    EXPECT_EQ(a->pages.size(), 4u);
    EXPECT_EQ(b->pages.size(), 4u);
    g.shutdown();
    EXPECT_FALSE(a->running);
}

TEST(SoundOutput, EmptyGroupFails) {
    tsoundoutputgroup g;
    try {
        g.init();
        FAIL();
    } catch (const tsounderror& e) {
        EXPECT_STREQ(e.what(), "no items in group");
    }
}

// Releasing an output from its own callback must not delete it at once, because notifypagedone is
// still running on that object. The callback notes whether the object still exists after release.
TEST(SoundOutput, ReleaseInsidePagedoneWaitsForTheCallToReturn) {
    bool destroyed = false;
    auto* r = new tpagerecorder;
    r->destroyed = &destroyed;
    struct ctx {
        bool* destroyed;
        bool stillthere = false;
    } c{&destroyed};
    r->pagedone = {[](void* o, Tsoundoutput* out) {
                       auto* k = static_cast<ctx*>(o);
                       out->release();
                       k->stillthere = !*k->destroyed;
                   },
                   &c};
    // The object is gone when this returns, so r must not be used below; only the outside flag
    // tells what happened.
    r->ring();
    EXPECT_TRUE(c.stillthere);
    EXPECT_TRUE(destroyed);
}

TEST(SoundOutput, NullOutputReportsPagesInRealTime) {
    tsoundoutputnull n;
    int pages = 0;
    n.pagedone = {[](void* o, Tsoundoutput*) { ++*static_cast<int*>(o); }, &pages};
    n.samplerate = 10000;
    n.pagesize = 100; // 10 ms a page
    n.init();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
        n.waitnotice(std::chrono::milliseconds(2));
        // The callback is run by dispatching, so the loop has to keep calling this for the pages
        // to be counted.
        n.dispatchnotices();
    }
    // 200 ms at 10 ms a page is 20 pages; the lower bound leaves room for a busy host.
    EXPECT_GE(pages, 15);
    EXPECT_LE(pages, 21);
    EXPECT_NEAR(n.playedtime(), 0.2, 0.05);

    tsoundoutputnull quiet;
    quiet.notiming = true;
    EXPECT_FALSE(quiet.istimed());
}

TEST(SoundOutput, HeadlessWritesTheEmulatedTimeToWav) {
    const fs::path rom = yubtest::testromsdir() / "roms/blargg/dmg_sound/rom_singles/01-registers.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << "test ROM corpus not found at " << rom;
    yubtest::ttempdir dir;
    const fs::path wav = dir.path / "run.wav";
    const int frames = 120;
    // The paths are quoted for the shell, as they may contain spaces.
    const std::string cmd = std::string(YUB_HEADLESS) + " '" + rom.string() + "' --model dmg --frames " +
                            std::to_string(frames) + " --wav '" + wav.string() + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto b = readfile(wav);
    ASSERT_GE(b.size(), 46u);
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(le(b, 42, 4), b.size() - 46);
    EXPECT_EQ(le(b, 24, 4), 44100u);
    // One frame is 35112 units of 1/2097152 s; the first frame after power-on may be cut short
    // or run long (the exact count against machine time is checked with the machine itself).
    const double perframe = 35112.0 / 2097152.0 * 44100.0;
    // One frame is about 738.35 samples, so 120 frames come to about 88602. Dividing by 4 turns
    // data bytes into stereo 16-bit frames, and the tolerance is one video frame.
    EXPECT_NEAR(double(b.size() - 46) / 4, frames * perframe, perframe);
    bool sound = false;
    // Looks at each 16-bit sample of both channels; a single one other than 0 is enough.
    for (size_t i = 46; i + 1 < b.size(); i += 2) sound |= le(b, i, 2) != 0;
    EXPECT_TRUE(sound) << "the test ROM beeps; the file holds silence";
}

} // namespace
