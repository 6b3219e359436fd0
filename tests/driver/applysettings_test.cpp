// Settings reaching their place when the driver applies them: the video output's stretch filter,
// bit depth and full-screen rate, the sound format (brought into range), "Pitch", the DMG colours
// and the LCD-off colour.
#include "borderfixture.h"
#include "driverfixture.h"
#include "sound/soundoutput.h"
#include "tempdir.h"
#include "video/screenshot.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace yub;
using namespace yubtest;

namespace {

TEST(ApplySettings, BitDepthCodes) {
    const std::pair<int32_t, int32_t> rows[] = {{0, 0}, {1, 8}, {2, 16}, {3, 24},  {4, 32},
                                                {5, 0}, {7, 0}, {8, 8},  {16, 16}, {-1, 0}};
    for (const auto& [code, bits] : rows) EXPECT_EQ(bitsperpixel(code), bits) << code;
}

TEST(ApplySettings, SoundValuesAreBroughtIntoRange) {
    struct row {
        double rate;
        int32_t bufsize, pages, ahead;
        double outrate;
        int pagesize, outpages, outahead;
    };
    for (const row& r : std::initializer_list<row>{
             {44100, 57, 4, 3, 44100, 774, 4, 3},
             {0, 57, 4, 3, 8000, 140, 4, 3},
             {-44100, 0, 0, -1, 8000, 8000, 2, 0},
             {NAN, -5, 1000, 999, 44100, 44100, 64, 63},
             {1e12, 100000, 4, 9, 192000, 192, 4, 3},
         }) {
        tdriversettings s;
        s.Samplerate = r.rate;
        s.SoundBufSize = r.bufsize;
        s.SoundPages = r.pages;
        s.SoundPagesAhead = r.ahead;
        const tsoundformat f = soundformat(s);
        SCOPED_TRACE(r.rate);
        EXPECT_EQ(f.samplerate, r.outrate);
        EXPECT_EQ(f.pagesize, r.pagesize);
        EXPECT_EQ(f.pagecount, r.outpages);
        EXPECT_EQ(f.pagesahead, r.outahead);
    }
}

TEST(ApplySettings, VideoSettingsReachTheOutput) {
    fakeclock clock;
    fakewindow window;
    window.refresh = 60;
    tmainloop loop(window, clock);
    loop.settings.GfxOut = "null";
    loop.settings.VSync = 4; // not wanted: the full-screen rate setting is the rate asked for
    for (const auto& [ddrawbb, bpp] : {std::pair{0, 2}, std::pair{1, 4}}) {
        loop.settings.DDrawBB = ddrawbb;
        loop.settings.bpp = bpp;
        loop.settings.DDrawFSHz = "75";
        loop.initgraphics();
        tgfxwrap* out = loop.output();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->stretchfilter, ddrawbb == 0) << "0 is blurry";
        EXPECT_EQ(out->wantedbpp, bpp * 8);
        EXPECT_EQ(out->refreshrate, 75);
    }
}

TEST(ApplySettings, PitchColoursAndLcdOffColour) {
    fakeclock clock;
    fakewindow window;
    tmainloop loop(window, clock);
    loop.settings.SoundOut = "null";
    loop.settings.Speed = 2.0;
    for (bool pitch : {false, true}) {
        loop.settings.Pitch = pitch;
        loop.applysettings(false);
        EXPECT_EQ(loop.soundunit().speed, pitch ? 2.0 : 1.0);
    }
    loop.settings.colors.fill(0x123456);
    loop.settings.ReflectorColor = "00FF00";
    loop.applysettings(false);
    EXPECT_EQ(loop.renderer().scheme.colors[15], 0x123456u);
    EXPECT_EQ(loop.renderer().scheme.blankcolor(), 0x00FF00u);
    loop.settings.ReflectorColor = "not hex";
    loop.applysettings(false);
    EXPECT_EQ(loop.renderer().scheme.blankcolor(), 0x123456u) << "BG shade 0";
    EXPECT_TRUE(window.boxes.empty());
}

// "Border" 3 with a picture file: the screen is the picture, the game sits in its frame, the border
// is drawn around it, screenshots still hold the game alone; a file that cannot be read is no border.
TEST(ApplySettings, BorderPictureAroundTheGame) {
    yubtest::ttempdir dir;
    dir.file("frame.bmp", framedbmp(40, 30));
    fakedriver d;
    d.loop.programdir = dir.path;
    d.loop.settings.Border = 3;
    d.loop.settings.Background = "frame.bmp";
    d.loop.applysettings(false);
    ASSERT_TRUE(d.loop.border());
    d.runon(3);
    EXPECT_EQ(d.loop.screenwidth(), 256);
    EXPECT_EQ(d.loop.screenheight(), 224);
    tgfxwrap* out = d.loop.output();
    ASSERT_EQ(out->width, 256);
    out->framebegin();
    ASSERT_NE(out->surface, nullptr);
    ASSERT_EQ(out->bytesperpixel, 4);
    const auto pixel = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, out->surface + ptrdiff_t(y) * out->pitch + x * 4, 4);
        const uint32_t r = (v >> out->redshift) & 0xFF, g = (v >> out->greenshift) & 0xFF,
                       b = (v >> out->blueshift) & 0xFF;
        return r << 16 | g << 8 | b;
    };
    EXPECT_EQ(pixel(0, 0), d.loop.border()->at(0, 0)) << "the border is drawn";
    EXPECT_EQ(pixel(255, 223), d.loop.border()->at(255, 223));
    EXPECT_NE(pixel(40, 30), 0x123456u) << "the game's picture covers the frame";
    out->frameend();
    yub::trgbimage shot;
    ASSERT_TRUE(d.loop.capturepicture(shot));
    EXPECT_EQ(shot.width, 160);
    EXPECT_EQ(shot.height, 144);

    // The largest picture there is, 4096 x 4096 of 32 bits, is a border too: its file is a little
    // more than 64 MiB.
    const auto largest = makebmp(4096, 4096, 32, [](int x, int y) { return uint32_t(x ^ y) & 0xFF; });
    dir.file("largest.bmp", largest);
    d.loop.settings.Background = "largest.bmp";
    d.loop.applysettings(false);
    ASSERT_TRUE(d.loop.border());
    d.runon(1);
    EXPECT_EQ(d.loop.screenwidth(), 4096);
    EXPECT_EQ(d.loop.border()->at(4095, 17), uint32_t(4095 ^ 17) & 0xFF);

    d.loop.settings.Background = "missing.bmp";
    d.loop.applysettings(false);
    EXPECT_FALSE(d.loop.border());
    d.runon(1);
    EXPECT_EQ(d.loop.screenwidth(), 160);
    EXPECT_EQ(d.loop.output()->width, 160);
    EXPECT_TRUE(d.window.boxes.empty()) << "an unreadable picture is no border, silently";
}

} // namespace
