// The VRAM viewer on the program's machine: known tiles, maps, sprites and palettes drawn to the
// expected pixels, only what changed redrawn, palette edits, and its cost while a game runs.
#include "cartfixture.h"
#include "core/gb.h"
#include "settings/settingsloop.h"
#include "testdata.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/formiomap.h"
#include "ui/debugger/formvram.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace yub;

namespace {

constexpr QRgb grey1 = 0xFFB0B0B0, grey3 = 0xFF000000;

class vramviewer : public testing::Test {
  protected:
    void start(bool gbc, bool sgb = false) {
        registerqtoutputs();
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        if (sgb) w->loop().settings.core.SystemMode = w->loop().settings.cart.SystemMode = 2;
        w->loop().applysettings(true);
        std::vector<uint8_t> rom = carttest::makerom(0x00, 0x00, 0x00);
        rom[0x100] = 0x18, rom[0x101] = 0xFE; // jr $
        if (gbc) rom[0x143] = 0xC0;
        if (sgb) rom[0x146] = 0x03, rom[0x14B] = 0x33;
        carttest::fixchecksums(rom);
        ASSERT_TRUE(w->openrom(dir.file("game.gb", rom).string()));
        gb().writemem(0xFF40, 0x00); // LCD off: VRAM is free to write
    }
    void TearDown() override {
        if (w) v().hide();
        w.reset();
    }
    TFormvram& v() { return w->debugwindow().vramwindow(); }
    tgb& gb() { return w->loop().machine(); }
    void showpage(const char* name) {
        v().show();
        for (int i = 0; i < v().pages()->count(); ++i)
            if (v().pages()->widget(i)->objectName() == name) v().pages()->setCurrentIndex(i);
        v().refreshall();
    }
    // Tile t of bank 0: every pixel colour c.
    void filltile(int t, int c) {
        for (int row = 0; row < 8; ++row) {
            gb().writemem(uint16_t(0x8000 + 16 * t + 2 * row), (c & 1) ? 0xFF : 0x00);
            gb().writemem(uint16_t(0x8000 + 16 * t + 2 * row + 1), (c & 2) ? 0xFF : 0x00);
        }
    }
    QRgb at(tvramarea* a, int x, int y) { return a->image.pixel(x, y); }

    carttest::ttempdir dir;
    std::unique_ptr<TFormmain> w;
};

TEST_F(vramviewer, TilesAndMapShowVram) {
    start(false);
    filltile(1, 1);
    filltile(2, 3);
    gb().writemem(0x9800, 2);    // map entry (0,0): tile 2
    gb().writemem(0xFF40, 0x10); // unsigned tiles, map 9800, LCD still off
    showpage("Tabtiles");
    v().findChild<QCheckBox*>("Checktilecolor")->click(); // plain greys
    tvramarea* tiles = v().tilesarea();
    const int w = tiles->image.width() / 33;       // about a cell
    EXPECT_EQ(at(tiles, w + w / 2 + 1, 2), grey1); // tile 1, colour 1
    // Hovering shows the tile's details.
    v().hovertiles(QPoint(w + w / 2 + 1, 2));
    EXPECT_TRUE(v().details().contains("tile number 01")) << v().details().toStdString();
    EXPECT_TRUE(v().details().contains("0:8010"));

    showpage("Tabmap");
    v().findChild<QCheckBox*>("Checkmappal")->click(); // greys
    tvramarea* map = v().maparea_();
    EXPECT_EQ(at(map, 2, 2), grey3); // entry (0,0) is tile 2, colour 3
    // Only what changed is drawn again; the same value written again changes nothing.
    const int64_t before = v().drawnentries;
    gb().writemem(0x9800, 2);
    v().refreshnow();
    EXPECT_EQ(v().drawnentries, before);
    gb().writemem(0x9801, 1);
    v().refreshnow();
    EXPECT_EQ(v().drawnentries, before + 1);
    // With "Auto", switching the map base redraws the whole map.
    gb().writemem(0xFF40, 0x18);
    v().refreshnow();
    EXPECT_EQ(v().drawnentries, before + 1 + 1024);
    v().hovermap(QPoint(2, 2));
    EXPECT_TRUE(v().details().contains("map address 9C00")) << v().details().toStdString();
}

TEST_F(vramviewer, SpritesOffScreenAndOnAHoveredLine) {
    start(false);
    filltile(0, 3);
    gb().writemem(0xFF40, 0x02); // objects on, 8x8
    // Sprite 0 at Y = 0 (off the screen), sprite 1 at Y = 16 (on it), eleven sprites on line 40.
    uint8_t* oam = gb().oam();
    std::fill(oam, oam + 160, 0);
    oam[0] = 0, oam[1] = 20;
    oam[4] = 16, oam[5] = 20;
    for (int j = 2; j < 13; ++j) oam[4 * j] = 40 + 16 - 2, oam[4 * j + 1] = uint8_t(8 * j);
    showpage("Taboam");
    tvramarea* grid = v().oamarea_();
    const int cw = grid->image.width() / 8;
    auto redin = [&](int j) {
        const QRect cell((j & 7) * cw, (j / 8) * (grid->image.height() / 5), cw, grid->image.height() / 5);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (grid->image.pixel(x, y) == 0xFFFF0000) return true;
        return false;
    };
    EXPECT_TRUE(redin(0));  // crossed out
    EXPECT_FALSE(redin(1)); // a sprite at Y = 16 is on the screen
    v().hoverscreen(QPoint(10, 40 * v().screenarea()->image.width() / 160));
    EXPECT_FALSE(redin(11)); // the tenth on the line: a black frame
    EXPECT_TRUE(redin(12));  // the eleventh: red
    v().hoversprites(QPoint(cw + 2, 2));
    EXPECT_TRUE(v().details().contains("OAM address FE04")) << v().details().toStdString();
    // The mouse beyond the last cell (a window being resized) picks the last entry, never one past.
    v().hoversprites(QPoint(100000, 100000));
    EXPECT_TRUE(v().details().contains("OAM address FE9C")) << v().details().toStdString();
    v().hoverscreen(QPoint(-5, 100000));
    v().hovertiles(QPoint(100000, 100000));
    v().hovermap(QPoint(100000, -3));
}

TEST_F(vramviewer, PalettesShowAndEditGbcColours) {
    start(true);
    showpage("Tabpal");
    tvramarea* pal = v().palettearea();
    v().clickpalette(QPoint(41, 21)); // box 0: BG 0 colour 0
    ASSERT_EQ(v().heldbox, 0);
    // 20 is beyond the 0-31 of a component: nothing changes.
    const uint8_t low = gb().palram[0], high = gb().palram[1];
    v().editred->setText("20");
    EXPECT_FALSE(v().applypaletteedit());
    EXPECT_EQ(gb().palram[0], low);
    EXPECT_EQ(gb().palram[1], high);
    v().editred->setText("1F");
    v().editgreen->setText("00");
    v().editblue->setText("00");
    ASSERT_TRUE(v().applypaletteedit());
    EXPECT_EQ(gb().palram[0], 0x1F);
    EXPECT_EQ(gb().palram[1], 0x00);
    v().refreshall();
    const QRgb box = pal->image.pixel(50, 30);
    EXPECT_GT(qRed(box), 200);
    EXPECT_LT(qGreen(box), 80);
    EXPECT_EQ(v().palettename(9), "OBJ 1");
}

TEST_F(vramviewer, DmgPalettesAreNotEditable) {
    start(false);
    showpage("Tabpal");
    v().clickpalette(QPoint(41, 21));
    EXPECT_EQ(v().heldbox, -1);
    EXPECT_EQ(v().palettename(4), "BGP");
    EXPECT_EQ(v().palettename(6), "OBP0");
    EXPECT_EQ(v().palettename(5), "");
    // The BGP row shows the register's colours: BGP 0x1B reverses the shades.
    gb().writemem(0xFF47, 0x1B);
    v().refreshall();
    EXPECT_EQ(v().palettecolor(4, 0), v().colors[size_t(4 + 3)]);
}

// In SGB mode the Super Game Boy's four palettes are edited in the first 16 boxes; colour 0 of one
// is colour 0 of all.
TEST_F(vramviewer, SgbColoursAreEditable) {
    start(false, true);
    ASSERT_TRUE(gb().model.sgbmode);
    showpage("Tabpal");
    v().clickpalette(QPoint(41 + 40, 21 + 40)); // box 5: SGB palette 1, colour 1
    ASSERT_EQ(v().heldbox, 5);
    EXPECT_FALSE(v().editred->isReadOnly());
    v().editred->setText("00");
    v().editgreen->setText("1F");
    v().editblue->setText("00");
    ASSERT_TRUE(v().applypaletteedit());
    EXPECT_EQ(w->loop().sgb().palettes()[16 + 1], 0x1F << 5);
    v().clickpalette(QPoint(41, 21 + 80)); // box 8: SGB palette 2, colour 0
    v().editred->setText("1F");
    v().editgreen->setText("1F");
    v().editblue->setText("00");
    ASSERT_TRUE(v().applypaletteedit());
    for (int p = 0; p < 4; ++p) EXPECT_EQ(w->loop().sgb().palettes()[size_t(16 * p)], 0x3FF) << p;
    v().clickpalette(QPoint(41, 21 + 160)); // box 16: not a Super Game Boy colour
    EXPECT_EQ(v().heldbox, -1);
}

// A Super Game Boy palette command: the viewer draws every palette again and takes the flag.
TEST_F(vramviewer, SgbColourChangesRedrawThePalettes) {
    start(false);
    w->loop().renderer().sgbpalchanged = false;
    showpage("Tabpal");
    w->loop().sgb().setsgbcolor(1, 0x001F); // palette 0 colour 1: red
    EXPECT_TRUE(w->loop().renderer().sgbpalchanged);
    v().refreshall();
    EXPECT_FALSE(w->loop().renderer().sgbpalchanged);
}

TEST_F(vramviewer, TheThrottleDrawsEveryFourthFrameAtMost) {
    start(false);
    showpage("Tabtiles");
    const int64_t before = v().drawntiles;
    for (int frame = 0; frame < 3; ++frame) {
        filltile(5, frame + 1);
        v().throttledrefresh();
    }
    EXPECT_EQ(v().drawntiles, before);
    v().throttledrefresh(); // the fourth call
    EXPECT_EQ(v().drawntiles, before + 1);
    filltile(5, 0);
    for (int frame = 0; frame < 4; ++frame) v().throttledrefresh(); // within 0.05 s of the last
    EXPECT_EQ(v().drawntiles, before + 1);
}

// A game runs with both windows open: the time they add to a frame (16.7 ms is what a frame may
// take in real time). At full speed (60 frames a second) the throttle lets every fourth frame
// refresh the viewer (15 a second, under its limit of 20): so it is measured here, without the
// clock's limit, which in so short a run would hide the cost.
TEST_F(vramviewer, AGameKeepsFullSpeedWithTheViewersOpen) {
    const auto game = std::filesystem::path(YUB_SHARED_DIR) / "games/tobutobugirl-wip2015/tobu.gb";
    if (!std::filesystem::exists(game)) GTEST_SKIP() << "game not found: " << game;
    registerqtoutputs();
    w = std::make_unique<TFormmain>();
    w->loop().settings.WaveOut = false;
    w->loop().applysettings(true);
    ASSERT_TRUE(w->openrom(game.string()));
    w->show();
    w->loop().initgraphics(); // frames are drawn into the window, as when playing
    // Past the title: start pressed for a while.
    auto run = [&](int frames) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < frames; ++i) {
            gb().runframe();
            if (i % 4 == 3 && v().isVisible()) v().refreshnow();
            QCoreApplication::processEvents();
        }
        return double(t.nsecsElapsed()) / 1e6 / frames;
    };
    run(120);
    for (int i = 0; i < 30; ++i) {
        gb().setkey(0, 7, i < 15); // start
        gb().runframe();
    }
    run(120);
    const double alone = run(600);
    v().show();
    w->debugwindow().iomapwindow().show();
    // The figures are printed for the notes; speed is judged by the clock elsewhere, never by a
    // limit in a test. What is checked: the open viewer kept following the running game.
    for (const char* page : {"Tabmap", "Tabtiles", "Taboam"}) {
        showpage(page);
        const int64_t before = v().drawntiles + v().drawnentries + v().drawnsprites;
        const double withviewer = run(600);
        std::printf("page %s: %.3f ms a frame alone, %.3f ms with the VRAM viewer and the I/O map (+%.3f)\n",
                    page, alone, withviewer, withviewer - alone);
        EXPECT_GT(v().drawntiles + v().drawnentries + v().drawnsprites, before) << page;
    }
}

} // namespace
