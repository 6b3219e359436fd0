#include "output/gfxwrap.h"
#include "video/gfxoutpal.h"
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace yub;

namespace {

struct outfixture {
    tgfxwrapnull out;
    tgfxoutpalwrapped pal{&out};
    explicit outfixture(int bpp, int w = 4, int h = 2) {
        out.wantedbpp = bpp;
        out.setscreensize(w, h);
        out.init();
        pal.setscreensize(w, h);
    }
    uint32_t pixel(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, &out.ownbuffer[size_t(y * out.ownpitch + x * out.bytesperpixel)],
                    size_t(out.bytesperpixel));
        return v;
    }
    void drawline(int y, std::initializer_list<uint8_t> indices) {
        uint8_t* p = pal.getline(y);
        ASSERT_NE(p, nullptr);
        for (uint8_t i : indices) *p++ = i;
        pal.lineend();
    }
};

// A back end with a pixel layout no converter handles.
struct odd555 : tgfxwrapnull {
    void init() override {
        tgfxwrapnull::init();
        redshift = 10, greenbits = 5;
    }
};

} // namespace

TEST(PaletteOutput, ConvertsToEachPixelFormat) {
    struct pcase {
        int bpp;
        uint32_t expected; // 0x00BBGGRR 0x123456 -> the output's format
    };
    for (const pcase c :
         {pcase{32, 0x563412}, {24, 0x563412}, {16, (0x56 >> 3) << 11 | (0x34 >> 2) << 5 | 0x12 >> 3}}) {
        SCOPED_TRACE(c.bpp);
        outfixture f(c.bpp);
        f.pal.colors[7] = 0x123456;
        f.pal.init();
        f.pal.framebegin();
        f.drawline(1, {0, 7, 7, 0});
        f.pal.frameend();
        EXPECT_EQ(f.pixel(1, 1), c.expected);
        EXPECT_EQ(f.pixel(0, 1), 0u);
    }
}

TEST(PaletteOutput, EightBitLinesGoStraightToTheSurfaceAndThePaletteFollows) {
    outfixture f(8);
    f.pal.colors[7] = 0x123456;
    f.pal.init();
    f.pal.setpalrange(7, 1);
    f.pal.framebegin();
    uint8_t palette[1024];
    f.out.getpal(palette);
    EXPECT_EQ(palette[28], 0x56); // the table reached the output at the frame's start
    EXPECT_EQ(palette[30], 0x12);
    uint8_t* line = f.pal.getline(1);
    EXPECT_EQ(line, f.out.ownbuffer.data() + f.out.ownpitch);
}

TEST(PaletteOutput, LaterPaletteChangesReachOnlyLaterLines) {
    outfixture f(32);
    f.pal.init();
    f.pal.framebegin();
    f.pal.colors[5] = 0x0000FF;
    f.pal.setpalrange(5, 1);
    f.drawline(0, {5});
    f.pal.colors[5] = 0xFF0000;
    f.pal.setpalrange(5, 1);
    f.drawline(1, {5});
    EXPECT_EQ(f.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(f.pixel(0, 1), 0x0000FFu);
}

TEST(PaletteOutput, Failures) {
    odd555 odd;
    odd.setscreensize(4, 4);
    odd.init();
    tgfxoutpalwrapped pal(&odd);
    try {
        pal.init();
        FAIL();
    } catch (const tgfxerror& e) {
        EXPECT_STREQ(e.what(), "gfxoutpalwrapped: unsupported pixel format");
    }
    tgfxwrapnull out;
    out.setscreensize(4, 4);
    out.init();
    tgfxoutpalwrapped nosize(&out);
    nosize.init();
    try {
        nosize.framebegin();
        FAIL();
    } catch (const tgfxerror& e) {
        EXPECT_STREQ(e.what(), "gfxout: scanlinebuf not allocated (need to call setscreensize)");
    }
    EXPECT_EQ(nosize.getline(0), nullptr); // outside a frame
}

TEST(PaletteOutput, PictureOffsetInTheSurface) {
    outfixture f(32, 8, 4);
    f.pal.setscreensize(4, 2);
    f.pal.xpos = 2, f.pal.ypos = 1;
    f.pal.colors[9] = 0xABCDEF;
    f.pal.init();
    f.pal.framebegin();
    f.drawline(0, {9});
    f.pal.frameend();
    EXPECT_EQ(f.pixel(2, 1), 0xEFCDABu);
    EXPECT_EQ(f.pixel(0, 0), 0u);
}

// The line converter takes eight pixels at a time where the host can; lengths that are not a
// multiple of eight and an unaligned destination must come out as the plain lookup gives them.
TEST(PaletteOutput, LineConversionMatchesTheTableForEveryLengthAndAlignment) {
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) * 0x01010101u ^ 0x00A5C3u;
    uint8_t src[169];
    for (int i = 0; i < 169; ++i) src[i] = uint8_t(i * 37 + 11);
    for (int n : {0, 1, 7, 8, 9, 15, 160, 169})
        for (int offset : {0, 1, 3}) {
            std::vector<uint8_t> out(size_t(4 * 169 + 8), 0xEE);
            convertline32(out.data() + offset, src, table, n);
            for (int x = 0; x < n; ++x) {
                uint32_t v;
                std::memcpy(&v, out.data() + offset + 4 * x, 4);
                ASSERT_EQ(v, table[src[x]]) << "n " << n << " offset " << offset << " x " << x;
            }
            EXPECT_EQ(out[size_t(offset + 4 * n)], 0xEE) << "wrote past the line, n " << n;
        }
}
