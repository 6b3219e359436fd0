// Input movies: the file format, playback offsets and the end of a movie, the machine's side of
// recording and playback, and a long recording replayed to the same pictures and sound.
#include "cart/romload.h"
#include "core/gb.h"
#include "driver/movie.h"
#include "output/gfxwrap.h"
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include "tempdir.h"
#include "testdata.h"
#include "video/gbdrawyub.h"
#include "video/gfxoutpal.h"
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace yub;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readall(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string playpads(const fs::path& file, int32_t offset, int frames) {
    auto movie = tdemo::play(file, offset);
    std::array<uint8_t, 4> pads{0x80, 0, 0, 0}; // what the keyboard would say: start held
    std::string seen;
    for (int i = 0; i < frames; ++i) {
        movie->frame(pads);
        seen += std::to_string(pads[0]) + " ";
    }
    return seen;
}

TEST(Movie, PlaybackOffsetsAndEnd) {
    yubtest::ttempdir dir;
    const fs::path f = dir.file("three.dmo", {1, 16, 17});
    // The last state stays held once the file is exhausted.
    EXPECT_EQ(playpads(f, 0, 6), "1 16 17 17 17 17 ");
    // Before the start there are no buttons.
    EXPECT_EQ(playpads(f, -2, 5), "0 0 1 16 17 ");
    EXPECT_EQ(playpads(f, 2, 3), "17 17 17 ");
    // An empty movie leaves the input alone.
    EXPECT_EQ(playpads(dir.file("empty.dmo", {}), 0, 2), "128 128 ");
}

TEST(Movie, FilesThatCannotBeOpenedAreClearErrors) {
    yubtest::ttempdir dir;
    const fs::path missing = dir.path / "missing.dmo";
    try {
        tdemo::play(missing);
        ADD_FAILURE() << "no error";
    } catch (const tmovieerror& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open movie file " + missing.string()), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(tdemo::record(dir.path / "no" / "such" / "dir.dmo"), tmovieerror);
}

TEST(Movie, WriteErrorStopsTheRecordingWithAMessage) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto movie = tdemo::record("/dev/full");
    std::array<uint8_t, 4> pads{0x10, 0, 0, 0};
    movie->frame(pads);
    EXPECT_FALSE(movie->recording());
    EXPECT_NE(movie->error.find("movie recording stopped"), std::string::npos);
    movie->frame(pads); // goes on without writing
    EXPECT_EQ(pads[0], 0x10);
}

TEST(Movie, MachineRecordsKeyEventsAtVerticalBlank) {
    yubtest::ttempdir dir;
    const fs::path f = dir.path / "rec.dmo";
    {
        tgb gb;
        // A cartridge that waits in JR $ with the LCD on.
        std::vector<uint8_t> image(0x8000, 0);
        image[0x100] = 0x18, image[0x101] = 0xFE;
        std::string messages;
        gb.attachcart(loadromimage(image.data(), image.size(), messages));
        gb.startmovie(tdemo::record(f));
        gb.poweron();
        gb.joypad.inputpoll = 1;
        gb.keyevent(0, 4, true);
        gb.keyevent(2, 7, true);
        // The key reaches the movie's byte, not the joypad, until the frame's byte is handled.
        EXPECT_EQ(gb.joypad.keystate[0], 0);
        EXPECT_EQ(gb.joypad.moviepads[0], 0x10);
        gb.runframe();
        EXPECT_EQ(gb.joypad.keystate[0], 0x10);
        EXPECT_EQ(gb.joypad.keystate[2], 0x80);
        gb.keyevent(0, 4, false);
        gb.runframe();
        gb.runframe();
        EXPECT_EQ(gb.joypad.keystate[0], 0);
        // Random joypad timing stays off during a movie, even for a program with the joypad
        // interrupt enabled.
        gb.irq.IE = 0x10;
        gb.runframe();
        EXPECT_EQ(gb.joypad.bounceswitch, 0);
    }
    EXPECT_EQ(readall(f), (std::vector<uint8_t>{0x10, 0, 0, 0}));
}

// Hashes every sample the sound unit hands over.
struct hashingoutput : Tsoundoutput {
    uint64_t hash = 1469598103934665603ull;
    uint64_t frames = 0;
    int writex(const uint8_t* samples, int n) override {
        for (int i = 0; i < n * framebytes(); ++i) hash = (hash ^ samples[i]) * 1099511628211ull;
        frames += uint64_t(n);
        return n;
    }
};

uint64_t fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// A machine wired as the driver wires it: renderer into the null output, sound into a hashing
// output.
struct moviemachine {
    tgfxwrapnull out;
    tgfxoutpalwrapped pal{&out};
    tgbcolors colors;
    tgbdrawyub draw;
    tgbsoundyub sound;
    hashingoutput sink;
    tgb gb;
    std::vector<uint64_t> pictures;
    std::vector<uint8_t> pads;

    moviemachine(const fs::path& rom, std::unique_ptr<tdemo> movie) {
        out.setscreensize(160, 144);
        out.init();
        pal.setscreensize(160, 144);
        pal.init();
        draw.gfxout = &pal;
        draw.colormodel = &colors;
        std::string messages;
        auto cart = loadromfile(rom, messages);
        if (!cart) throw std::runtime_error(messages);
        cart->setsavename({});
        gb.attachcart(std::move(cart));
        gb.attachsound(&sound);
        gb.attachrenderer(&draw);
        gb.startmovie(std::move(movie));
        gb.poweron();
        draw.setdmgcolors();
        sink.samplerate = 44100;
        sink.bytespersample = 2;
        sink.channels = 2;
        sink.pagesize = 774;
        sound.pagesahead = 0;
        sound.output = &sink;
        sound.setup();
        gb.joypad.inputpoll = 1;
    }
    ~moviemachine() {
        sound.output = nullptr;
        sound.setup();
    }
    void frame() {
        gb.runframe();
        draw.present();
        pictures.push_back(fnv(out.ownbuffer));
        pads.push_back(gb.joypad.keystate[0]);
        sound.frametick();
    }
};

TEST(Movie, LongRecordingReplaysToTheSamePicturesAndSound) {
    const fs::path rom = yubtest::testromsdir() / "roms/rtc3test/rtc3test-1.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not found: " << rom << " (set YUB_TESTROMS)";
    yubtest::ttempdir dir;
    const fs::path f = dir.path / "long.dmo";
    constexpr int frames = 10000;
    std::vector<uint64_t> pictures;
    std::vector<uint8_t> pads;
    uint64_t soundhash;
    {
        moviemachine m(rom, tdemo::record(f));
        // A player: buttons held for a while and let go, at irregular times, two at a time now and
        // then, select and start included.
        for (int i = 0; i < frames; ++i) {
            if (i % 97 == 40) m.gb.keyevent(0, (i / 97) % 8, true);
            if (i % 97 == 52) m.gb.keyevent(0, (i / 97) % 8, false);
            if (i % 301 == 7) m.gb.keyevent(0, (i / 301 + 3) % 8, true);
            if (i % 301 == 9) m.gb.keyevent(0, (i / 301 + 3) % 8, false);
            m.frame();
        }
        pictures = m.pictures;
        pads = m.pads;
        soundhash = m.sink.hash;
    }
    // One byte per vertical blank: frames the program ran with the LCD off have none.
    const size_t bytes = readall(f).size();
    EXPECT_LE(bytes, size_t(frames));
    EXPECT_GT(bytes, size_t(frames) - 100);
    moviemachine replay(rom, tdemo::play(f));
    for (int i = 0; i < frames; ++i) replay.frame();
    EXPECT_EQ(replay.pads, pads);
    EXPECT_EQ(replay.pictures, pictures);
    EXPECT_EQ(replay.sink.hash, soundhash);
    // The run is not trivially the same: the input and the pictures change along the way.
    EXPECT_GT(std::set<uint8_t>(pads.begin(), pads.end()).size(), 8u);
    EXPECT_GT(std::set<uint64_t>(pictures.begin(), pictures.end()).size(), 10u);
}

} // namespace
