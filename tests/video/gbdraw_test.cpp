// The renderer against hand-built VRAM and OAM: what each pixel of a line shows.
#include "drawfixture.h"
#include <functional>
#include <gtest/gtest.h>

using yub::tgbdrawyub;
using yubtest::drawfixture;

namespace {

const char* messageof(const std::function<void()>& f) {
    static std::string text;
    try {
        f();
    } catch (const std::exception& e) {
        text = e.what();
        return text.c_str();
    }
    return "";
}

// Tile rows whose colour number is (row + column) mod 4: each line and column shows a known value.
void diagonaltile(drawfixture& f, int t) {
    for (int r = 0; r < 8; ++r) {
        std::array<int, 8> c;
        for (int x = 0; x < 8; ++x) c[size_t(x)] = (r + x) % 4;
        f.tilerow(t, r, c);
    }
}

int shade(int pal, int colour) { return (pal >> (2 * colour)) & 3; }

} // namespace

TEST(Renderer, RefusesToRunWithoutPaletteOutput) {
    tgbdrawyub d;
    EXPECT_STREQ(messageof([&] { d.init(); }), "gbdraw.init called without gfxout");
    EXPECT_STREQ(messageof([&] { d.framebegin(); }), "gbdraw.framebegin called w/o gfxout");
}

TEST(RendererDmg, BackgroundFollowsScrollAndPalette) {
    struct scase {
        int scx, scy, bgp;
    };
    for (const scase c : {scase{0, 0, 0xE4}, {3, 0, 0xE4}, {0, 5, 0x1B}, {253, 250, 0x93}}) {
        SCOPED_TRACE(testing::Message() << "SCX " << c.scx << " SCY " << c.scy);
        drawfixture f;
        diagonaltile(f, 0); // the whole map shows tile 0
        f.lcd.SCX = uint8_t(c.scx), f.lcd.SCY = uint8_t(c.scy), f.lcd.BGP = uint8_t(c.bgp);
        f.frame();
        for (int y : {0, 7, 143})
            for (int x = 0; x < 160; ++x) {
                const int colour = ((x + c.scx) + (y + c.scy)) % 4;
                ASSERT_EQ(f.at(x, y), 4 + shade(c.bgp, colour)) << "x " << x << " y " << y;
            }
    }
}

TEST(RendererDmg, TileDataAndMapSelection) {
    drawfixture f;
    f.tile(1, {1, 1, 1, 1, 1, 1, 1, 1});   // 0x8010
    f.tile(257, {2, 2, 2, 2, 2, 2, 2, 2}); // 0x9010: tile 1 in signed addressing
    f.vram[0x1800] = 1;
    f.vram[0x1C00] = 0;
    f.vram[0x1C01] = 1;
    f.frame();
    EXPECT_EQ(f.at(0, 0), 5); // unsigned tile 1 through the map at 0x9800
    f.lcd.LCDC = 0x83;        // signed tile numbers
    f.frame();
    EXPECT_EQ(f.at(0, 0), 6);
    f.lcd.LCDC = 0x9B; // map at 0x9C00
    f.frame();
    EXPECT_EQ(f.at(0, 0), 4);
    EXPECT_EQ(f.at(8, 0), 5);
}

TEST(RendererDmg, WindowPlacementAndLineCounter) {
    drawfixture f;
    diagonaltile(f, 0);
    f.lcd.LCDC = 0xB3;
    f.lcd.WY = 10, f.lcd.WX = 47;
    f.frame();
    EXPECT_LT(f.at(100, 9), 8);          // above WY: background
    EXPECT_LT(f.at(39, 10), 8);          // left of WX - 7
    EXPECT_EQ(f.at(40, 10), 8 + 0);      // first window line shows tile row 0, column 0
    EXPECT_EQ(f.at(41, 11), 8 + 2);      // row 1, column 1
    EXPECT_EQ(f.at(40, 143), 8 + 5 % 4); // line 143 is window line 133: row 5

    // WX of 167 and more hides the window, and hidden lines do not advance its line counter.
    f.draw.framebegin();
    for (int y = 0; y < 144; ++y) {
        f.lcd.WX = y < 20 ? 167 : 47;
        f.draw.linestart(y);
        f.lcd.linewritecount = 0;
        f.draw.drawline(y);
    }
    EXPECT_LT(f.at(100, 15), 8);
    EXPECT_EQ(f.at(40, 20), 8 + 0); // still window line 0
}

TEST(RendererDmg, WindowTriggersOnTheLineAfterWy) {
    drawfixture f;
    diagonaltile(f, 0);
    f.lcd.WY = 10, f.lcd.WX = 7;
    f.draw.framebegin();
    for (int y = 0; y < 144; ++y) {
        f.lcd.LCDC = y < 11 ? 0x93 : 0xB3; // window enabled only from line 11 = WY + 1
        f.draw.linestart(y);
        f.lcd.linewritecount = 0;
        f.draw.drawline(y);
    }
    EXPECT_LT(f.at(0, 10), 8);
    EXPECT_EQ(f.at(0, 11), 8);
}

TEST(RendererDmg, SpriteLimitOfTenPerLine) {
    for (bool limit : {true, false}) {
        SCOPED_TRACE(limit ? "SpriteLimit on" : "SpriteLimit off");
        drawfixture f;
        f.draw.spritelimit = limit;
        f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
        for (int n = 0; n < 11; ++n) f.sprite(n, 16, 8 + 12 * n, 2, 0);
        f.frame();
        EXPECT_EQ(f.at(12 * 9, 0), 15); // the tenth is drawn
        EXPECT_EQ(f.at(12 * 10, 0), limit ? 4 : 15);
    }
}

TEST(RendererDmg, InvisibleSpritesCountTowardTheLimit) {
    drawfixture f;
    f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
    for (int n = 0; n < 5; ++n) f.sprite(n, 16, 0, 2, 0);
    for (int n = 5; n < 10; ++n) f.sprite(n, 16, 170, 2, 0);
    f.sprite(10, 16, 50, 2, 0);
    f.frame();
    EXPECT_EQ(f.at(45, 0), 4);
    // Moving one off the line frees a slot.
    f.sprite(0, 100, 0, 2, 0);
    f.frame();
    EXPECT_EQ(f.at(45, 0), 15);
}

TEST(RendererOverlap, WhichSpriteEndsOnTop) {
    struct ocase {
        bool gbc;
        int x0, x1;
        int expectedwinner; // OAM number seen at column 14, covered by both
    };
    for (const ocase c : {ocase{false, 20, 16, 1},
                          {false, 16, 20, 0},
                          {false, 16, 16, 0},
                          {true, 20, 16, 0},
                          {true, 16, 20, 0}}) {
        SCOPED_TRACE(testing::Message() << (c.gbc ? "GBC" : "DMG") << " X " << c.x0 << "/" << c.x1);
        drawfixture f(c.gbc);
        f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
        f.sprite(0, 16, c.x0, 2, 0x00);        // OBP0 / GBC palette 0
        f.sprite(1, 16, c.x1, 2, 0x10 | 0x01); // OBP1 / GBC palette 1
        f.frame();
        const int index0 = c.gbc ? 36 + 3 : 12 + 3, index1 = c.gbc ? 40 + 3 : 16 + 3;
        EXPECT_EQ(f.at(14, 0), c.expectedwinner == 0 ? index0 : index1);
    }
}

TEST(RendererDmg, SpritePriorityAgainstBackground) {
    drawfixture f;
    f.tile(0, {0, 1, 0, 1, 0, 1, 0, 1});
    f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
    f.sprite(0, 16, 8, 2, 0x80); // behind BG colours 1-3
    f.frame();
    EXPECT_EQ(f.at(0, 0), 15);
    EXPECT_EQ(f.at(1, 0), 5);
    // With the BG off the line shows BG colour 0 and every sprite is drawn over it.
    f.lcd.LCDC = 0x92;
    f.lcd.BGP = 0xE7; // colour 0 shows shade 3
    f.frame();
    EXPECT_EQ(f.at(1, 0), 15);
    EXPECT_EQ(f.at(20, 0), 4 + 3);
}

TEST(RendererGbc, BgPriorityAndMasterSwitch) {
    drawfixture f(true);
    f.tile(0, {0, 1, 0, 1, 0, 1, 0, 1});
    f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
    f.vram[0x2000 + 0x1800] = 0x80 | 0x02; // map entry 0: priority over sprites, palette 2
    f.sprite(0, 16, 8, 2, 0x00);
    f.sprite(1, 16, 16, 2, 0x80); // sprite 1 behind BG colours 1-3
    f.frame();
    EXPECT_EQ(f.at(0, 0), 39);        // BG colour 0 under a priority tile: the sprite shows
    EXPECT_EQ(f.at(1, 0), 4 + 8 + 1); // BG colour 1 of a priority tile stays in front
    EXPECT_EQ(f.at(8, 0), 39);
    EXPECT_EQ(f.at(9, 0), 4 + 1); // sprite 1 behind BG colour 1
    // LCDC bit 0 clear on GBC: BG still drawn, and every sprite is in front of it.
    f.lcd.LCDC = 0x92;
    f.frame();
    EXPECT_EQ(f.at(1, 0), 39);
    EXPECT_EQ(f.at(9, 0), 39);
    EXPECT_EQ(f.at(40, 0), 4); // BG colour 0, palette 0
    EXPECT_EQ(f.at(41, 0), 5);
}

// A window that starts inside a priority BG tile: the tile's priority holds for its own columns
// only, and the window's columns keep the window's (here none, so the sprite is in front).
TEST(RendererGbc, BgPriorityEndsWhereTheWindowStarts) {
    drawfixture f(true);
    f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
    f.tile(3, {1, 1, 1, 1, 1, 1, 1, 1});
    f.lcd.LCDC = 0xF3;                                           // window on, window map at 0x9C00
    f.vram[0x1800 + 10] = 2;                                     // BG columns 80-87: colour 3,
    f.vram[0x3800 + 10] = 0x80 | 0x02;                           // priority over sprites, palette 2
    for (int c = 0; c < 32; ++c) f.vram[0x1C00 + size_t(c)] = 3; // window: colour 1, palette 0, no priority
    f.lcd.WX = 90, f.lcd.WY = 0;                                 // the window starts at column 83
    f.sprite(0, 16, 91, 2, 0x00);                                // columns 83-90
    f.frame();
    for (int x = 80; x < 83; ++x) EXPECT_EQ(f.at(x, 0), 4 + 8 + 3) << "priority BG at " << x;
    for (int x = 83; x < 91; ++x) EXPECT_EQ(f.at(x, 0), 39) << "sprite over the window at " << x;
    EXPECT_EQ(f.at(91, 0), 4 + 1) << "window";
}

TEST(RendererGbc, TileAttributesBankAndFlips) {
    drawfixture f(true);
    f.tile(1, {1, 2, 3, 0, 0, 0, 0, 0});
    f.tile(1, {3, 3, 3, 3, 3, 3, 3, 3}, 1);
    f.vram[0x1800] = 1, f.vram[0x1801] = 1, f.vram[0x1802] = 1;
    f.vram[0x3800] = 0x00;        // bank 0
    f.vram[0x3801] = 0x20 | 0x03; // horizontal flip, palette 3
    f.vram[0x3802] = 0x08;        // bank 1
    f.frame();
    EXPECT_EQ(f.at(0, 0), 5);
    EXPECT_EQ(f.at(2, 0), 7);
    EXPECT_EQ(f.at(15, 0), 4 + 12 + 1);
    EXPECT_EQ(f.at(13, 0), 4 + 12 + 3);
    EXPECT_EQ(f.at(16, 0), 7);
}

TEST(RendererDmg, TallSpritesIgnoreBitZeroOfTheTile) {
    drawfixture f;
    f.tile(2, {3, 3, 3, 3, 3, 3, 3, 3});
    f.tile(3, {1, 1, 1, 1, 1, 1, 1, 1});
    f.lcd.LCDC = 0x97;
    f.sprite(0, 16, 8, 3, 0);
    f.sprite(1, 16, 40, 2, 0x40); // vertically mirrored: the second tile comes first
    f.frame();
    EXPECT_EQ(f.at(0, 0), 15);
    EXPECT_EQ(f.at(0, 8), 13);
    EXPECT_EQ(f.at(32, 0), 13);
    EXPECT_EQ(f.at(32, 15), 15);
}

TEST(RendererDmg, SpriteMirroringAndPalettes) {
    drawfixture f;
    f.tile(2, {1, 2, 3, 0, 0, 0, 0, 0});
    f.lcd.OBP1 = 0x1B;
    f.sprite(0, 16, 8, 2, 0x00);
    f.sprite(1, 16, 40, 2, 0x20 | 0x10);
    f.frame();
    EXPECT_EQ(f.at(0, 0), 12 + 1);
    EXPECT_EQ(f.at(2, 0), 12 + 3);
    EXPECT_EQ(f.at(3, 0), 4); // transparent
    EXPECT_EQ(f.at(39, 0), 16 + shade(0x1B, 1));
    EXPECT_EQ(f.at(37, 0), 16 + shade(0x1B, 3));
}

TEST(Renderer, SkippedFramesDrawNothing) {
    drawfixture f;
    f.tile(0, {3, 3, 3, 3, 3, 3, 3, 3});
    f.draw.skip = 1;
    f.frame();
    EXPECT_FALSE(f.draw.linedrawn);
    EXPECT_EQ(f.at(0, 0), 0);
    EXPECT_FALSE(f.draw.present());
    const uint32_t before = f.pal.colors[1];
    f.draw.blank();
    EXPECT_EQ(f.pal.colors[1], before);
    f.draw.skip = 0;
    f.frame();
    EXPECT_TRUE(f.draw.linedrawn);
    EXPECT_EQ(f.at(0, 0), 7);
}

TEST(Renderer, BlankColourByHardware) {
    struct bcase {
        bool gbchw;
        bool stopped;
        uint32_t expected;
    };
    for (const bcase c : {bcase{false, false, 0x123456}, {true, false, 0xFFFFFF}, {true, true, 0x000000}}) {
        drawfixture f(c.gbchw);
        f.draw.scheme.lcdoff = 0x123456;
        f.speed.STOP = c.stopped;
        f.draw.blank();
        EXPECT_EQ(f.pal.colors[1], c.expected);
        EXPECT_EQ(f.at(0, 0), 1);
        EXPECT_EQ(f.at(159, 143), 1);
    }
}

TEST(RendererGbc, PaletteWritesReachTheColourTable) {
    drawfixture f(true);
    f.draw.lcdcolors = false; // the console's own colours, without the imitation of its screen
    f.draw.init();
    f.gbccolour(0, 0x7FFF);
    f.gbccolour(33, 0x001F);
    f.frame();
    EXPECT_EQ(f.pal.colors[4], 0xFFFFFFu);
    EXPECT_EQ(f.pal.colors[36 + 1], 0x0000FFu); // object palette 0, colour 1: pure red
}

TEST(RendererDmg, SchemeColoursGoToTheirIndices) {
    drawfixture f;
    for (int i = 0; i < 16; ++i) f.draw.scheme.colors[size_t(i)] = uint32_t(0x100 * i + 1);
    f.draw.setdmgcolors();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.pal.colors[size_t(4 + i)], uint32_t(0x100 * i + 1));
}

// Mid-line writes: a stamp s means the write happened at column 162 - 2s.
// The exact pipeline sees a write stamped s from dot 173 - 2 s of pixel transfer on; without
// objects, fine scroll or window the pixel of column x leaves the shifter at dot 12 + x.
TEST(RendererMidline, PaletteChangeTakesEffectAtTheDotItIsWritten) {
    drawfixture f;
    f.tile(0, {1, 1, 1, 1, 1, 1, 1, 1});
    f.lcd.BGP = 0xFF; // the value at the end of the line
    f.draw.framebegin();
    // Dot 91: column 79 shows the OR of both values (0xFF), the new value from column 80 on.
    f.linewithwrites(0, {{0xFF47, 0xE4, 41, 0xFF}});
    for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 0), x < 79 ? 5 : 7) << x;
    f.linewithwrites(1, {{0xFF47, 0xE4, 41, 0x1B}});
    for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 1), x < 79 ? 5 : x == 79 ? 7 : 6) << x;
    // The next line is drawn with the machine's registers, not with the last ones the pipeline used.
    f.lcd.BGP = 0xFF;
    f.linewithwrites(2, {});
    for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 2), 7) << x;
}

TEST(RendererMidline, ScrollWritesReachTheFetcherAtItsMapRead) {
    auto bg = [](int x, int scx) { return 4 + ((((x + scx) & 255) >> 3) % 4); };
    struct mcase {
        int stamp, newscx;
        int from;   // first column drawn with the new scroll
        int scroll; // the scroll it is drawn with
    };
    // Tile n's map entry is read at dot 8 n + 4 (tile 0 at dot 6): a write before the first read
    // counts for the whole line, a later one from the first tile fetched after it.
    for (const mcase c : {mcase{85, 0x10, 0, 0x10}, {40, 0x10, 96, 0x10}, {20, 0x08, 136, 0x08}}) {
        SCOPED_TRACE(testing::Message() << "stamp " << c.stamp);
        drawfixture f;
        for (int t = 0; t < 4; ++t) f.tile(t, {t, t, t, t, t, t, t, t});
        for (int i = 0; i < 32; ++i) f.vram[size_t(0x1800 + i)] = uint8_t(i % 4);
        f.lcd.SCX = uint8_t(c.newscx);
        f.draw.framebegin();
        f.linewithwrites(0, {{0xFF43, 0, c.stamp, uint32_t(c.newscx)}});
        for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 0), x < c.from ? bg(x, 0) : bg(x, c.scroll)) << x;
    }
}

TEST(RendererMidline, LcdcWriteSwitchesTheBackgroundOffAtTheShifter) {
    drawfixture f;
    f.tile(0, {2, 2, 2, 2, 2, 2, 2, 2});
    f.lcd.LCDC = 0x92;
    f.draw.framebegin();
    // Dot 173 - 2 * 50 = 73, seen by the mixer a dot later: column 62 is the first of colour 0.
    f.linewithwrites(5, {{0xFF40, 0x93, 50, 0x92}});
    for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 5), x < 62 ? 6 : 4) << x;
    f.linewithwrites(6, {});
    for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 6), 4) << x;
}

TEST(RendererMidline, AnObjectFetchHoldsTheShifterAndLaterWritesLandEarlier) {
    // An object at column 16, met as its BG tile starts, stops the shifter for 6 + 5 dots: a palette
    // write at dot 93 lands 11 columns before where it lands without the object.
    for (bool object : {false, true}) {
        SCOPED_TRACE(object ? "object at column 16" : "no object");
        drawfixture f;
        f.tile(0, {1, 1, 1, 1, 1, 1, 1, 1});
        if (object) f.sprite(0, 16, 24, 5, 0); // tile 5 is empty: the object shows nothing
        f.lcd.BGP = 0x1B;
        f.draw.framebegin();
        f.linewithwrites(0, {{0xFF47, 0xE4, 40, 0x1B}});
        const int at = object ? 71 : 82;
        for (int x = 0; x < 160; ++x) ASSERT_EQ(f.at(x, 0), x < at - 1 ? 5 : x == at - 1 ? 7 : 6) << x;
    }
}

TEST(RendererMidline, AWindowStartedAgainOnALineShowsTheNextWindowLine) {
    drawfixture f;
    for (int r = 0; r < 8; ++r)
        f.tilerow(1, r,
                  {1 + r % 3, 1 + r % 3, 1 + r % 3, 1 + r % 3, 1 + r % 3, 1 + r % 3, 1 + r % 3, 1 + r % 3});
    for (int i = 0; i < 0x400; ++i)
        f.vram[size_t(0x1800 + i)] = 1; // window map: tile 1; BG map at 0x1C00: tile 0
    f.lcd.LCDC = 0xB9, f.lcd.WY = 0, f.lcd.WX = 87;
    f.draw.framebegin();
    // The window at column 0 is switched off at dot 61, moved to column 80 and switched on again.
    f.linewithwrites(0, {{0xFF40, 0xB9, 56, 0x99}, {0xFF4B, 7, 51, 87}, {0xFF40, 0x99, 46, 0xB9}});
    EXPECT_EQ(f.at(4, 0), 8 + 1) << "window line 0";
    EXPECT_EQ(f.at(60, 0), 4) << "the BG after the window was switched off";
    EXPECT_EQ(f.at(100, 0), 8 + 2) << "window line 1 after the restart";
    f.draw.linestart(1), f.lcd.linewritecount = 0, f.draw.drawline(1);
    EXPECT_EQ(f.at(4, 1), 4);
    EXPECT_EQ(f.at(100, 1), 8 + 3) << "the next line goes on from window line 2";
}

TEST(RendererMidline, TheMonochromeConsoleSendsABgPixelWhereASwitchedOffWindowWouldStart) {
    for (bool gbchw : {false, true}) {
        SCOPED_TRACE(gbchw ? "colour console" : "monochrome console");
        drawfixture f;
        f.model.gbchw = gbchw;
        f.tile(0, {1, 2, 3, 1, 2, 3, 1, 2});
        f.lcd.LCDC = 0xB1, f.lcd.WY = 0, f.lcd.WX = 15;
        f.draw.framebegin();
        f.linewithwrites(0, {}); // the window is on at line 0: WY matches
        f.lcd.LCDC = 0x91;
        // The window switched off at the start of line 1, where it would start at column 8.
        f.linewithwrites(1, {{0xFF40, 0xB1, 85, 0x91}});
        auto bg = [](int x) { return 4 + std::array<int, 8>{1, 2, 3, 1, 2, 3, 1, 2}[size_t(x & 7)]; };
        for (int x = 0; x < 160; ++x) {
            const int want = gbchw || x < 8 ? bg(x) : x == 8 ? 4 : bg(x - 1);
            ASSERT_EQ(f.at(x, 1), want) << x;
        }
    }
}

// Lines without mid-line writes look the same through the pipeline as through the line routines,
// wherever the window and the fine scroll put the tiles, with objects over both edges.
TEST(RendererMidline, ThePipelineDrawsWhatTheLineRoutinesDraw) {
    for (bool gbc : {false, true})
        for (int wx : {0, 1, 3, 6, 7, 8, 15, 80, 159, 165, 166, 167})
            for (int scx : {0, 1, 3, 5, 7, 8, 13}) {
                SCOPED_TRACE(testing::Message() << (gbc ? "GBC" : "DMG") << " WX " << wx << " SCX " << scx);
                std::array<std::array<uint8_t, 160>, 2> lines[2];
                for (int exact = 0; exact < 2; ++exact) {
                    drawfixture f(gbc);
                    for (int t = 0; t < 8; ++t)
                        for (int bank = 0; bank < 2; ++bank)
                            f.tile(t,
                                   {t & 3, (t + 1) & 3, (t + 2 + bank) & 3, (t + 3) & 3, (t >> 1) & 3, 3,
                                    bank, (t * 3) & 3},
                                   bank);
                    for (int r = 0; r < 8; ++r) f.tilerow(7, r, {r & 3, 0, 1, 2, 3, (r + 1) & 3, 0, 2});
                    for (int i = 0; i < 0x800; ++i) {
                        f.vram[size_t(0x1800 + i)] = uint8_t((i * 5 + i / 32) % 8);
                        // GBC attributes: palette, bank, both flips and BG priority in turn.
                        if (gbc)
                            f.vram[size_t(0x3800 + i)] =
                                uint8_t((i * 7) % 8 | ((i % 5) << 3) | (i % 3 == 0) << 7);
                    }
                    f.sprite(0, 16, 4, 3, 0x03), f.sprite(1, 20, 40, 7, 0x2D), f.sprite(2, 16, 164, 2, 0x80);
                    f.sprite(3, 18, 44, 7, 0xC1), f.sprite(4, 16, 100, 6, 0x92);
                    f.lcd.LCDC = 0xF3, f.lcd.WY = 1, f.lcd.WX = uint8_t(wx), f.lcd.SCX = uint8_t(scx);
                    f.lcd.SCY = 3;
                    f.draw.exactalways = exact;
                    f.frame();
                    lines[exact] = {f.line(2), f.line(9)};
                }
                EXPECT_EQ(lines[0][0], lines[1][0]);
                EXPECT_EQ(lines[0][1], lines[1][1]);
            }
}

// The VRAM viewer refreshes the renderer's caches whenever it is open, also in the middle of a frame
// (at line 72): lines with mid-line writes must come out the same with and without it.
TEST(RendererMidline, TheVramViewersCacheRefreshDoesNotDisturbTheLines) {
    for (bool gbc : {false, true}) {
        SCOPED_TRACE(gbc ? "GBC" : "DMG");
        std::array<std::array<uint8_t, 160>, 3> lines[2];
        for (int viewer = 0; viewer < 2; ++viewer) {
            drawfixture f(gbc);
            for (int t = 0; t < 4; ++t) f.tile(t, {t, 1, 2, 3, 0, 1, 2, 3});
            for (int i = 0; i < 0x400; ++i) f.vram[size_t(0x1800 + i)] = uint8_t(i % 4);
            f.sprite(0, 16 + 70, 30, 2, 0);
            f.lcd.LCDC = 0x93, f.lcd.SCX = 0x10, f.lcd.BGP = 0x1B;
            f.draw.framebegin();
            for (int y = 70; y < 73; ++y) {
                f.linewithwrites(y,
                                 {{0xFF47, 0xE4, 50, 0x1B}, {0xFF43, 0, 40, 0x10}, {0xFF40, 0x91, 30, 0x93}});
                if (viewer) f.draw.updatecache();
                lines[viewer][size_t(y - 70)] = f.line(y);
            }
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[0][size_t(i)], lines[1][size_t(i)]) << "line " << 70 + i;
    }
}

// Sprite rows whose opaque pixels form one run take a shortcut; rows with gaps do not. Both must
// leave the transparent pixels alone, mirrored or not, on both models.
TEST(RendererSprites, RunsAndGapsKeepTransparency) {
    const std::array<int, 8> rows[] = {
        {0, 0, 1, 2, 3, 0, 0, 0}, {0, 2, 0, 3, 0, 0, 1, 0}, {3, 0, 0, 0, 0, 0, 0, 1}};
    for (bool gbc : {false, true})
        for (const auto& row : rows)
            for (int mirrored : {0, 0x20}) {
                SCOPED_TRACE(testing::Message() << (gbc ? "GBC" : "DMG") << " mirrored " << mirrored);
                drawfixture f(gbc);
                f.tile(0, {2, 2, 2, 2, 2, 2, 2, 2}); // BG colour 2 everywhere
                f.tile(5, row);
                f.sprite(0, 16, 20, 5, mirrored);
                f.frame();
                const int bg = 4 + 2, objbase = gbc ? 36 : 12;
                for (int j = 0; j < 8; ++j) {
                    const int c = row[size_t(mirrored ? 7 - j : j)];
                    EXPECT_EQ(f.at(12 + j, 0), c ? objbase + c : bg) << "column " << 12 + j;
                }
            }
}

// A DMG line whose inputs all match the frame before is copied from that frame instead of drawn.
// Each change between two frames must show exactly as a renderer that never saw the first frame
// draws the second; a change the copy overlooked leaves the old picture on some line.
TEST(RendererDmg, UnchangedLinesRepeatAndEveryChangeShows) {
    struct change {
        const char* name;
        std::function<void(drawfixture&)> apply;
    };
    auto scene = [](drawfixture& f) {
        f.tile(1, {1, 2, 3, 0, 1, 2, 3, 0});
        f.tile(2, {3, 3, 0, 0, 1, 1, 2, 2});
        f.tilerow(3, 5, {2, 2, 2, 2, 0, 0, 0, 0});
        for (int i = 0; i < 0x400; ++i) f.vram[size_t(0x1800 + i)] = uint8_t(1 + i % 3);
        for (int i = 0; i < 0x400; ++i) f.vram[size_t(0x1C00 + i)] = uint8_t(3 - i % 2);
        f.sprite(0, 40, 30, 2, 0x00);
        f.sprite(1, 60, 50, 1, 0x90); // behind the BG, second object palette
        f.lcd.WX = 100, f.lcd.WY = 90;
        f.lcd.LCDC = 0xF3; // window on, its map at 0x9C00
        f.lcd.OBP1 = 0x1B;
    };
    const change changes[] = {
        {"nothing", [](drawfixture&) {}},
        {"BG map byte", [](drawfixture& f) { f.vram[0x1800 + 5 * 32 + 3] = 2; }},
        {"window map byte", [](drawfixture& f) { f.vram[0x1C00 + 1] = 1; }},
        {"tile row",
         [](drawfixture& f) {
             f.tilerow(1, 3, {0, 0, 0, 0, 3, 3, 3, 3});
         }},
        {"SCX", [](drawfixture& f) { f.lcd.SCX = 3; }},
        {"SCY", [](drawfixture& f) { f.lcd.SCY = 9; }},
        {"BGP", [](drawfixture& f) { f.lcd.BGP = 0x1B; }},
        {"OBP0", [](drawfixture& f) { f.lcd.OBP0 = 0x4E; }},
        {"OBP1", [](drawfixture& f) { f.lcd.OBP1 = 0xE4; }},
        {"sprite moved", [](drawfixture& f) { f.sprite(0, 40, 33, 2, 0x00); }},
        {"sprite flipped", [](drawfixture& f) { f.sprite(1, 60, 50, 1, 0xB0); }},
        {"sprites off", [](drawfixture& f) { f.lcd.LCDC = 0xF1; }},
        {"tall sprites", [](drawfixture& f) { f.lcd.LCDC = 0xF7; }},
        {"BG off", [](drawfixture& f) { f.lcd.LCDC = 0xF2; }},
        {"window moved", [](drawfixture& f) { f.lcd.WX = 60, f.lcd.WY = 20; }},
        {"window off", [](drawfixture& f) { f.lcd.LCDC = 0xD3; }},
        {"signed tile area", [](drawfixture& f) { f.lcd.LCDC = 0xE3; }},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        drawfixture seen, fresh;
        scene(seen), scene(fresh);
        seen.frame();
        seen.frame();
        c.apply(seen), c.apply(fresh);
        seen.frame();
        fresh.frame();
        for (int y = 0; y < 144; ++y) ASSERT_EQ(seen.line(y), fresh.line(y)) << "line " << y;
    }
}

// A line drawn with mid-line writes is not taken for the same line without them the next frame.
TEST(RendererMidline, ALineAfterMidLineWritesIsDrawnAgain) {
    drawfixture f;
    f.tile(1, {1, 1, 1, 1, 1, 1, 1, 1});
    for (int i = 0; i < 0x400; ++i) f.vram[size_t(0x1800 + i)] = 1;
    f.frame();
    const auto before = f.line(10);
    f.draw.framebegin();
    for (int y = 0; y < 144; ++y) {
        if (y == 10)
            f.linewithwrites(y, {{0xFF47, 0xE4, 40, 0x1B}});
        else
            f.draw.linestart(y), f.lcd.linewritecount = 0, f.draw.drawline(y);
    }
    f.draw.frameend();
    EXPECT_NE(f.line(10), before);
    f.frame();
    EXPECT_EQ(f.line(10), before);
}
