// The two screen outputs: the picture they show for a known surface, their formats and errors, and
// their place in the automatic choice.
#include "errorof.h"
#include "output/gfxregistry.h"
#include "ui/gfxqtoutputs.h"
#include "ui/gfxwrapopengl.h"
#include "ui/gfxwrapqt.h"
#include "ui/gfxwrapqtbase.h"
#include <QApplication>
#include <QOpenGLWidget>
#include <cstring>
#include <gtest/gtest.h>

using namespace yub;

namespace {

using yubtest::errorof;

// Four quadrants of distinct colours, written through the surface as any client writes: in the
// output's own format, line by line with its pitch.
const QRgb quadrant[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

void fillquadrants(tgfxwrap& out) {
    out.framebegin();
    ASSERT_NE(out.surface, nullptr);
    for (int y = 0; y < out.height; ++y) {
        uint8_t* line = out.surface + y * out.pitch;
        for (int x = 0; x < out.width; ++x) {
            const QRgb c = quadrant[(y >= out.height / 2) * 2 + (x >= out.width / 2)];
            const uint32_t r = uint32_t(qRed(c)) >> (8 - out.redbits),
                           g = uint32_t(qGreen(c)) >> (8 - out.greenbits),
                           b = uint32_t(qBlue(c)) >> (8 - out.bluebits);
            const uint32_t pixel = r << out.redshift | g << out.greenshift | b << out.blueshift;
            std::memcpy(line + x * out.bytesperpixel, &pixel, size_t(out.bytesperpixel));
        }
    }
    out.frameend();
}

void expectquadrants(const QImage& picture, const QRect& r) {
    ASSERT_FALSE(picture.isNull());
    const QPoint centres[4] = {{r.left() + r.width() / 4, r.top() + r.height() / 4},
                               {r.left() + 3 * r.width() / 4, r.top() + r.height() / 4},
                               {r.left() + r.width() / 4, r.top() + 3 * r.height() / 4},
                               {r.left() + 3 * r.width() / 4, r.top() + 3 * r.height() / 4}};
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(picture.pixel(centres[q]) & 0xFFFFFF, quadrant[q] & 0xFFFFFF)
            << "quadrant " << q << " at " << centres[q].x() << "," << centres[q].y();
}

struct host {
    QWidget widget;
    explicit host(int w, int h) {
        widget.resize(w, h);
        widget.show();
    }
};

// Initialises an output at the console's picture size, as the output selection does.
void start(tgfxwrap& out, int bpp = 0, bool blurry = false) {
    out.wantedbpp = bpp;
    out.stretchfilter = blurry;
    out.setscreensize(160, 144);
    out.init();
}

// Draws the four quadrants, presents them and takes what the output's widget shows.
QImage showquadrants(tgfxwrapQt& out) {
    fillquadrants(out);
    out.drawscreen();
    return out.screenwidget()->grab().toImage();
}

TEST(gfxwrapqt, showsthesurfacescaledwithoutblending) {
    for (int bpp : {32, 24, 16}) {
        SCOPED_TRACE(bpp);
        host h(480, 432);
        tgfxwrapQt out(&h.widget);
        start(out, bpp);
        EXPECT_EQ(out.bitsperpixel, bpp);
        const QImage shot = showquadrants(out);
        ASSERT_EQ(shot.size(), QSize(480, 432));
        expectquadrants(shot, shot.rect());
        // Nearest filtering: the pixels on both sides of the middle keep their own colours.
        EXPECT_EQ(shot.pixel(239, 100) & 0xFFFFFF, quadrant[0] & 0xFFFFFF);
        EXPECT_EQ(shot.pixel(240, 100) & 0xFFFFFF, quadrant[1] & 0xFFFFFF);
    }
}

TEST(gfxwrapqt, blurrymixesneighbours) {
    host h(480, 432);
    tgfxwrapQt out(&h.widget);
    start(out, 0, true);
    const QImage shot = showquadrants(out);
    // At the border between red and green the filter mixes the two.
    const QRgb mid = shot.pixel(240, 100);
    EXPECT_GT(qRed(mid), 0);
    EXPECT_GT(qGreen(mid), 0);
}

TEST(gfxwrapqt, keepstheshapewithblackbars) {
    host h(640, 288); // twice as wide as the picture's shape
    tgfxwrapQt out(&h.widget);
    start(out);
    const QImage shot = showquadrants(out);
    EXPECT_EQ(shot.pixel(10, 144) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.pixel(630, 144) & 0xFFFFFF, 0u);
    expectquadrants(shot, QRect(160, 0, 320, 288));
}

// Integer scaling: in an area 3.5 times the picture the picture is shown three times its size,
// centred, with black round it; without it, it fills the area's height.
TEST(gfxwrapqt, integerscalingshowswholemultiplesonly) {
    host h(560, 504);
    tgfxwrapQt out(&h.widget);
    out.integerscale = true;
    start(out);
    const QImage shot = showquadrants(out);
    const QRect three(40, 36, 480, 432);
    expectquadrants(shot, three);
    EXPECT_EQ(shot.pixel(30, 250) & 0xFFFFFF, 0u) << "black left of the picture";
    EXPECT_EQ(shot.pixel(300, 20) & 0xFFFFFF, 0u) << "and above it";
    EXPECT_EQ(picturerect(QSize(560, 504), 160, 144, true), three);
    EXPECT_EQ(picturerect(QSize(560, 504), 160, 144, false), QRect(0, 0, 560, 504));
    EXPECT_EQ(picturerect(QSize(100, 90), 160, 144, true).size(), QSize(100, 90))
        << "smaller than once: fitted";
}

TEST(gfxwrapqt, paintsthelastwholeframewhiledrawing) {
    host h(160, 144);
    tgfxwrapQt out(&h.widget);
    start(out);
    showquadrants(out);
    // A repaint in the middle of the next frame still shows the frame drawscreen presented.
    out.framebegin();
    std::memset(out.surface, 0, size_t(out.surfacesize));
    const QImage shot = out.screenwidget()->grab().toImage();
    out.frameend();
    expectquadrants(shot, shot.rect());
}

TEST(gfxwrapqt, palettedsurface) {
    host h(160, 144);
    tgfxwrapQt out(&h.widget);
    start(out, 8);
    uint8_t table[1024] = {};
    table[7 * 4 + 0] = 10, table[7 * 4 + 1] = 20, table[7 * 4 + 2] = 30;
    out.setpal(table);
    uint8_t back[1024];
    out.getpal(back);
    EXPECT_EQ(0, std::memcmp(table, back, 1024));
    out.framebegin();
    for (int y = 0; y < out.height; ++y) std::memset(out.surface + y * out.pitch, 7, size_t(out.width));
    out.frameend();
    out.drawscreen();
    const QImage shot = out.screenwidget()->grab().toImage();
    EXPECT_EQ(shot.pixel(80, 72) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFF);
}

TEST(gfxwrapqt, errors) {
    host h(160, 144);
    tgfxwrapQt out(&h.widget);
    out.wantedbpp = 15;
    out.setscreensize(160, 144);
    EXPECT_EQ(errorof([&] { out.init(); }), "tgfxwrapQt.init: invalid bits per pixel");
    tgfxwrapQt empty(&h.widget);
    EXPECT_EQ(errorof([&] { empty.init(); }), "tgfxwrapQt.init: width or height is 0");
    tgfxwrapQt running(&h.widget);
    start(running);
    EXPECT_EQ(errorof([&] { running.setpal(nullptr); }), "tgfxwrap.setpal: operation not supported");
    running.framebegin();
    EXPECT_EQ(errorof([&] { running.setscreensize(320, 288); }),
              "tgfxwrapQt.setscreensize: calling setscreensize inside frame");
    running.frameend();
    // Outside a frame the surface takes the new size.
    running.setscreensize(320, 288);
    running.framebegin();
    EXPECT_EQ(running.surfacesize, 320 * 288 * 4);
    running.frameend();
    EXPECT_TRUE(running.takechanged());
}

TEST(gfxwrapqt, thewidgetgoeswiththeoutput) {
    host h(160, 144);
    QPointer<QWidget> screen;
    {
        tgfxwrapQt out(&h.widget);
        start(out);
        screen = out.screenwidget();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->parentWidget(), &h.widget);
    }
    EXPECT_TRUE(screen.isNull());
}

TEST(gfxwrapopengl, showsthesurfaceasatexture) {
    std::string why;
    if (!tgfxwrapOpenGL::available(&why)) GTEST_SKIP() << "OpenGL output not tested: " << why;
    for (int bpp : {32, 24, 16}) {
        SCOPED_TRACE(bpp);
        host h(480, 432);
        tgfxwrapOpenGL out(&h.widget);
        start(out, bpp);
        fillquadrants(out);
        out.drawscreen();
        auto* gl = qobject_cast<QOpenGLWidget*>(out.screenwidget());
        ASSERT_NE(gl, nullptr);
        const QImage shot = gl->grabFramebuffer();
        expectquadrants(shot, QRect(0, 0, 480, 432));
        // Nearest filtering: no mixed colours at the border between two quadrants.
        EXPECT_EQ(shot.pixel(239, 100) & 0xFFFFFF, quadrant[0] & 0xFFFFFF);
        EXPECT_EQ(shot.pixel(240, 100) & 0xFFFFFF, quadrant[1] & 0xFFFFFF);
    }
}

TEST(gfxwrapopengl, blurrymixesneighbours) {
    std::string why;
    if (!tgfxwrapOpenGL::available(&why)) GTEST_SKIP() << "OpenGL output not tested: " << why;
    host h(480, 432);
    tgfxwrapOpenGL out(&h.widget);
    start(out, 32, true);
    fillquadrants(out);
    out.drawscreen();
    const QImage shot = qobject_cast<QOpenGLWidget*>(out.screenwidget())->grabFramebuffer();
    const QRgb mid = shot.pixel(240, 100);
    EXPECT_GT(qRed(mid), 0);
    EXPECT_GT(qGreen(mid), 0);
}

TEST(gfxwrapopengl, refusedformatsandmissingcontext) {
    tgfxwrapOpenGL out;
    EXPECT_EQ(errorof([&] { start(out, 8); }), "tgfxwrapOpenGL.init: bpp not supported");
    std::string why;
    if (tgfxwrapOpenGL::available(&why)) return;
    // Without a context the output refuses cleanly, so the selection can take the next one.
    tgfxwrapOpenGL none;
    EXPECT_EQ(errorof([&] { start(none); }), "tgfxwrapOpenGL.init: " + why);
    EXPECT_EQ(none.screenwidget(), nullptr);
}

TEST(gfxqtoutputs, registeredonceandchosenbypriority) {
    registerqtoutputs();
    registerqtoutputs();
    std::vector<std::string> names;
    for (const tgfxclass& c : gfxoutputs()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"OpenGL", "Qt", "null"}));

    host h(160, 144);
    tgfxwraphelper helper;
    helper.prepare = [&](tgfxwrap& out) {
        if (auto* q = dynamic_cast<tgfxwrapqtbase*>(&out)) q->sethost(&h.widget);
    };
    auto out = helper.select();
    ASSERT_NE(out, nullptr);
    if (tgfxwrapOpenGL::available() && !tgfxwrapOpenGL::softwarerenderer(tgfxwrapOpenGL::renderer())) {
        EXPECT_EQ(out->outputname(), "OpenGL");
    } else {
        // OpenGL is tried first; its failure leads to the Qt output, and its message is kept.
        EXPECT_EQ(out->outputname(), "Qt");
        EXPECT_NE(helper.lasterror.find("tgfxwrapOpenGL.init"), std::string::npos) << helper.lasterror;
    }
    // Named by the user, OpenGL is used where it works at all, also on a software renderer.
    helper.chosen = findgfxclass(gfxoutputs(), "OpenGL");
    out = helper.select();
    if (tgfxwrapOpenGL::available()) {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->outputname(), "OpenGL");
    }
    // Chosen by name, ignoring case.
    helper.chosen = findgfxclass(gfxoutputs(), "qt");
    out = helper.select();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->outputname(), "Qt");
}

TEST(gfxqtoutputs, softwarerenderersarerecognised) {
    for (const char* cpu :
         {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "SwiftShader Device"})
        EXPECT_TRUE(tgfxwrapOpenGL::softwarerenderer(cpu)) << cpu;
    for (const char* gpu :
         {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)",
          "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce GTX 1060/PCIe/SSE2", ""})
        EXPECT_FALSE(tgfxwrapOpenGL::softwarerenderer(gpu)) << gpu;
}

} // namespace
