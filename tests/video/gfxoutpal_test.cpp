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

// The line converter takes eight pixels at a time where the host can, from the 16 table entries
// a line's indices span (a DMG line: entries 4 to 19), and falls back to a plain lookup for wider
// lines. Every index spread, length that is not a multiple of eight and unaligned destination must
// come out as the plain lookup gives it.
TEST(PaletteOutput, LineConversionMatchesTheTableForEveryLengthAndAlignment) {
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) * 0x01010101u ^ 0x00A5C3u;
    struct spread {
        const char* name;
        int first, width; // indices first .. first + width - 1
    };
    for (const spread sp : {spread{"all entries", 0, 256},
                            {"DMG 4-19", 4, 16},
                            {"one entry", 7, 1},
                            {"top of the table", 240, 16},
                            {"top 3", 253, 3},
                            {"17 wide", 30, 17}}) {
        SCOPED_TRACE(sp.name);
        uint8_t src[169];
        for (int i = 0; i < 169; ++i) src[i] = uint8_t(sp.first + (i * 37 + 11) % sp.width);
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 160, 169})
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
}

namespace {

// What the surface must hold: every line converted from scratch through the current colours.
uint32_t expectedpixel(const outfixture& f, uint8_t index) {
    const uint32_t c = f.pal.colors[index];
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    switch (f.out.bitsperpixel) {
        case 16: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        case 8: return index;
        default: return r << 16 | g << 8 | b;
    }
}

// A surface that loses its pixels between frames, as a back end's locked video memory does.
struct forgetful : tgfxwrapnull {
    void init() override {
        tgfxwrapnull::init();
        keepspixels = false;
    }
    void framebegin() override {
        tgfxwrapnull::framebegin();
        std::fill(ownbuffer.begin(), ownbuffer.end(), uint8_t(0xEE));
    }
};

} // namespace

// Lines are converted again only where their indices or colours changed since the frame before.
// Frames of small random changes (a few pixels, a palette entry, whole lines, nothing) must leave
// the surface exactly as a full conversion of every line would, in every pixel format.
TEST(PaletteOutput, FramesOfSmallChangesComeOutAsAFullConversion) {
    struct fcase {
        int bpp;
        bool nodirect8;
    };
    for (const fcase c : {fcase{32, false}, {24, false}, {16, false}, {8, true}}) {
        SCOPED_TRACE(c.bpp);
        const int w = 37, h = 9; // a last piece shorter than 16 pixels
        outfixture f(c.bpp, w, h);
        f.pal.nodirect8 = c.nodirect8;
        uint32_t seed = 99;
        auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 16; };
        for (auto& colour : f.pal.colors) colour = next() * 0x10001u & 0xFFFFFF;
        f.pal.init();
        std::vector<uint8_t> picture(size_t(w * h));
        for (auto& p : picture) p = uint8_t(next() & 7);
        for (int frame = 0; frame < 60; ++frame) {
            switch (next() % 5) {
                case 0: picture[next() % picture.size()] = uint8_t(next() & 7); break;
                case 1: f.pal.colors[next() & 7] = next() & 0xFFFFFF, f.pal.setpalrange(0, 8); break;
                case 2: std::memset(&picture[size_t(int(next() % h) * w)], int(next() & 7), size_t(w)); break;
                case 3: f.pal.setpalrange(0, 256); break; // the same colours again
                default: break;
            }
            f.pal.framebegin();
            for (int y = 0; y < h; ++y) {
                uint8_t* line = f.pal.getline(y);
                ASSERT_NE(line, nullptr);
                std::memcpy(line, &picture[size_t(y * w)], size_t(w));
            }
            f.pal.frameend();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(f.pixel(x, y), expectedpixel(f, picture[size_t(y * w + x)]))
                        << "frame " << frame << " x " << x << " y " << y;
        }
    }
}

// Where the surface does not keep its pixels, or was made again, every line is written whole.
TEST(PaletteOutput, SurfacesThatLoseTheirPixelsAreWrittenWhole) {
    forgetful out;
    out.setscreensize(20, 3);
    out.init();
    tgfxoutpalwrapped pal(&out);
    pal.setscreensize(20, 3);
    pal.colors[3] = 0x123456;
    pal.init();
    auto frame = [&] {
        pal.framebegin();
        for (int y = 0; y < 3; ++y) std::memset(pal.getline(y), 3, 20);
        pal.frameend();
        for (size_t i = 0; i < out.ownbuffer.size(); i += 4) {
            uint32_t v;
            std::memcpy(&v, &out.ownbuffer[i], 4);
            ASSERT_EQ(v, 0x563412u) << "byte " << i;
        }
    };
    frame();
    frame(); // the same picture on a surface that was filled with other bytes

    outfixture f(32, 20, 3);
    f.pal.colors[3] = 0x123456;
    f.pal.init();
    for (int n = 0; n < 2; ++n) {
        f.pal.framebegin();
        for (int y = 0; y < 3; ++y) std::memset(f.pal.getline(y), 3, 20);
        f.pal.frameend();
        EXPECT_EQ(f.pixel(19, 2), 0x563412u);
        // The output made again at the same size: new, cleared pixels, perhaps at the same address.
        f.out.setscreensize(20, 3);
        f.out.init();
    }
    // A surface that keeps its pixels is the client's alone: an unchanged piece is not rewritten.
    f.pal.framebegin();
    for (int y = 0; y < 3; ++y) std::memset(f.pal.getline(y), 3, 20);
    f.pal.frameend();
    f.out.ownbuffer[0] = 0x77;
    f.pal.framebegin();
    for (int y = 0; y < 3; ++y) std::memset(f.pal.getline(y), 3, 20);
    f.pal.frameend();
    EXPECT_EQ(f.out.ownbuffer[0], 0x77);
}

// Lines written straight into an 8-bit surface bypass the record of converted lines; turning the
// direct path off later must not trust that record for them.
TEST(PaletteOutput, DirectEightBitLinesAreNotTakenAsConverted) {
    outfixture f(8, 16, 1);
    f.pal.init();
    f.pal.nodirect8 = true;
    f.pal.framebegin();
    std::memset(f.pal.getline(0), 5, 16);
    f.pal.frameend();
    f.pal.nodirect8 = false;
    f.pal.framebegin();
    std::memset(f.pal.getline(0), 9, 16);
    f.pal.frameend();
    f.pal.nodirect8 = true;
    f.pal.framebegin();
    std::memset(f.pal.getline(0), 5, 16);
    f.pal.frameend();
    EXPECT_EQ(f.pixel(0, 0), 5u);
}
