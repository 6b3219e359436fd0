// Screen filters on small pictures, read back from a null output of twice the size.
#include "errorof.h"
#include "output/filters.h"
#include <cstring>
#include <gtest/gtest.h>

using namespace yub;

namespace {

using yubtest::errorof;

template <class F> struct filterfixture {
    F filter;
    tgfxwrapnull* out;
    filterfixture(int bpp, int w, int h) {
        auto o = std::make_unique<tgfxwrapnull>();
        o->wantedbpp = bpp;
        o->setscreensize(2 * w, 2 * h);
        o->init();
        out = o.get();
        filter.target = std::move(o);
    }
    // Pixels given row by row, one value each; shown once.
    void show(const std::vector<uint32_t>& pixels) {
        filter.framebegin();
        for (int y = 0; y < filter.height; ++y)
            for (int x = 0; x < filter.width; ++x)
                std::memcpy(filter.surface + y * filter.pitch + x * filter.bytesperpixel,
                            &pixels[size_t(y * filter.width + x)], size_t(filter.bytesperpixel));
        filter.frameend();
        filter.drawscreen();
    }
    uint32_t at(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, &out->ownbuffer[size_t(y * out->ownpitch + x * out->bytesperpixel)],
                    size_t(out->bytesperpixel));
        return v;
    }
};

// A 3 x 3 picture of one pixel value everywhere but the centre.
std::vector<uint32_t> picture3(uint32_t all, uint32_t centre) {
    std::vector<uint32_t> p(9, all);
    p[4] = centre;
    return p;
}

} // namespace

TEST(Doubler, WidthLimitAndFormats) {
    for (int w : {2048, 2049}) {
        filterfixture<tgfxwrapdoublerblocky> f(32, w, 1);
        EXPECT_EQ(errorof([&] { f.filter.init(); }), w == 2048 ? "" : "width exceeds maximum");
    }
    // A 12-bit target cannot even be set up; a doubler in front of a hand-made one refuses it.
    filterfixture<tgfxwrapdoublerblocky> f(32, 2, 2);
    f.out->bitsperpixel = 12;
    EXPECT_EQ(errorof([&] { f.filter.init(); }), "unsupported bpp 12");
}

TEST(Doubler, VariantsOnTwoLines) {
    // Picture 2 x 2: first line 0x404040 and 0x808080, second line 0x202020 and 0x000000.
    const std::vector<uint32_t> pic = {0x404040, 0x808080, 0x202020, 0x000000};
    struct dcase {
        const char* name;
        std::function<std::unique_ptr<tgfxwrapdoubler>()> make;
        uint32_t line1[4]; // output line 1 (under picture line 0)
        uint32_t line0[4]; // output line 0
    };
    const dcase cases[] = {
        {"blocky",
         [] { return std::make_unique<tgfxwrapdoublerblocky>(); },
         {0x404040, 0x404040, 0x808080, 0x808080},
         {0x404040, 0x404040, 0x808080, 0x808080}},
        {"scanlines50",
         [] { return std::make_unique<tgfxwrapdoublerscanlines50>(); },
         {0x202020, 0x202020, 0x404040, 0x404040},
         {0x404040, 0x404040, 0x808080, 0x808080}},
        {"scanlines100",
         [] { return std::make_unique<tgfxwrapdoublerscanlines100>(); },
         {0, 0, 0, 0},
         {0x404040, 0x404040, 0x808080, 0x808080}},
        // Blurry: each pixel averaged with its right neighbour, the last column repeated; the
        // odd line averaged with the line below.
        {"blurry",
         [] { return std::make_unique<tgfxwrapdoublerblurry>(); },
         {0x303030, 0x383838, 0x404040, 0x404040},
         {0x404040, 0x606060, 0x808080, 0x808080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_unique<tgfxwrapnull>();
        out->setscreensize(4, 4);
        out->init();
        tgfxwrapnull* o = out.get();
        auto d = c.make();
        d->target = std::move(out);
        d->init();
        d->framebegin();
        std::memcpy(d->surface, pic.data(), 16);
        d->frameend();
        d->drawscreen();
        for (int x = 0; x < 4; ++x) {
            uint32_t v0, v1;
            std::memcpy(&v0, &o->ownbuffer[size_t(x * 4)], 4);
            std::memcpy(&v1, &o->ownbuffer[size_t(o->ownpitch + x * 4)], 4);
            EXPECT_EQ(v0, c.line0[x]) << "column " << x;
            EXPECT_EQ(v1, c.line1[x]) << "column " << x;
        }
        if (std::string(c.name) == "blurry") {
            // The last line is the line above blended with itself: 0x20 stays, 0x10 stays.
            uint32_t last[2];
            std::memcpy(last, &o->ownbuffer[size_t(3 * o->ownpitch)], 8);
            EXPECT_EQ(last[0], 0x202020u);
            EXPECT_EQ(last[1], 0x101010u);
        }
    }
}

TEST(Doubler, EightBitOutputs) {
    // Blending needs true colours: at 8 bits scanlines50 and blurry draw as blocky.
    filterfixture<tgfxwrapdoublerscanlines50> s(8, 2, 1);
    s.filter.init();
    s.show({7, 9});
    EXPECT_EQ(s.at(1, 1), 7u);
    EXPECT_EQ(s.at(2, 1), 9u);
    filterfixture<tgfxwrapdoublerblurry> b(8, 2, 1);
    b.filter.init();
    b.show({7, 9});
    EXPECT_EQ(b.at(1, 0), 7u);
    EXPECT_EQ(b.at(3, 1), 9u);
    // 100 % scanlines are black at 8 bits too, and stay black once drawn.
    filterfixture<tgfxwrapdoublerscanlines100> c(8, 2, 1);
    c.filter.init();
    c.show({7, 9});
    EXPECT_EQ(c.at(0, 1), 0u);
    c.out->ownbuffer[size_t(c.out->ownpitch)] = 0x55; // nothing writes the odd lines any more
    c.show({7, 9});
    EXPECT_EQ(c.at(0, 1), 0x55u);
}

TEST(Doubler, SixteenBitBlend) {
    filterfixture<tgfxwrapdoublerscanlines50> f(16, 1, 1);
    f.filter.init();
    f.show({0xFFFF});
    EXPECT_EQ(f.at(0, 0), 0xFFFFu);
    EXPECT_EQ(f.at(0, 1), 0x7BEFu); // each 5-6-5 field halved separately
}

TEST(Scale2x, FormatsAndPlainDoublingOfOneColour) {
    for (int bpp : {8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        filterfixture<tgfxwrapscale2x> f(bpp, 3, 3);
        f.filter.init();
        const uint32_t c = bpp == 8 ? 0x5A : bpp == 16 ? 0x1234 : 0x123456;
        f.show(picture3(c, c));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(f.at(x, y), c) << x << "," << y;
    }
    filterfixture<tgfxwrapscale2x> bad(32, 2, 2);
    bad.out->bitsperpixel = 12;
    EXPECT_EQ(errorof([&] { bad.filter.init(); }), "unsupported bpp 12");
}

TEST(Scale2x, RoundsAStaircaseExceptInTheFirstColumn) {
    // 4 x 2 picture:  A B B A
    //                 B A A A
    // Pixel (1,0) has D = A (left)... the corner rules apply in the middle columns.
    const uint32_t A = 0x111111, B = 0x999999;
    filterfixture<tgfxwrapscale2x> f(32, 3, 3);
    f.filter.init();
    // B above and to the left of a centre A, A elsewhere: E0 of the centre becomes B.
    f.show({B, B, A, B, A, A, A, A, A});
    EXPECT_EQ(f.at(2, 2), B); // centre pixel, top-left corner
    EXPECT_EQ(f.at(3, 2), A);
    EXPECT_EQ(f.at(2, 3), A);
    // The same pattern one column to the left falls on the first column, which is never smoothed.
    f.show({B, A, A, A, A, A, A, A, A});
    EXPECT_EQ(f.at(0, 2), A);
    EXPECT_EQ(f.at(0, 0), B);
    EXPECT_EQ(f.at(1, 1), B);
}

TEST(Hq2x, FormatsAndPlainDoublingOfOneColour) {
    for (int bpp : {8, 24}) {
        filterfixture<tgfxwraphq2x> f(bpp, 2, 2);
        EXPECT_EQ(errorof([&] { f.filter.init(); }), "unsupported bpp " + std::to_string(bpp));
    }
    for (int bpp : {16, 32}) {
        SCOPED_TRACE(bpp);
        filterfixture<tgfxwraphq2x> f(bpp, 3, 3);
        f.filter.init();
        const uint32_t c = bpp == 16 ? 0xBEEF : 0x00C0FFEE;
        f.show(picture3(c, c));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(f.at(x, y), c) << x << "," << y;
    }
}

TEST(Hq2x, LonePixelIsBlendedTowardsItsSurroundings) {
    // A lone pixel: every neighbour differs, pattern 255, rule 14 in every corner. Left and up
    // are equal (both the surrounding colour), so each corner is I10(e, l, u) =
    // 14/16 e + 1/16 l + 1/16 u, computed per byte on pre-shifted operands.
    filterfixture<tgfxwraphq2x> f(32, 3, 3);
    f.filter.init();
    const uint32_t e = 0xF0F0F0, s = 0x101010;
    f.show(picture3(s, e));
    const uint32_t corner = 14 * 0x0F0F0F + 2 * 0x010101;
    for (auto [x, y] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}}) EXPECT_EQ(f.at(x, y), corner);
    EXPECT_EQ(f.at(0, 0), s); // far from it, nothing changes
}

TEST(FrameBlender, FirstFrameShowsItselfThenMixes) {
    filterfixture<tgfxwrapantiflicker> f(32, 1, 1);
    f.out->setscreensize(1, 1);
    f.out->init();
    f.filter.init();
    auto frame = [&](uint32_t v) {
        f.filter.framebegin();
        std::memcpy(f.filter.surface, &v, 4);
        f.filter.frameend();
    };
    frame(0x00FF8101);
    EXPECT_EQ(f.at(0, 0), 0x00FE8000u); // blended with a copy of itself: lowest bits cleared
    frame(0x00000000);
    EXPECT_EQ(f.at(0, 0), 0x007F4000u);
    EXPECT_EQ(f.filter.numpages(), 2);

    filterfixture<tgfxwrapantiflicker> pal(8, 1, 1);
    EXPECT_EQ(errorof([&] { pal.filter.init(); }), "unsupported bpp 8");
}

TEST(PageRepeater, EveryFlipShowsTheSamePicture) {
    filterfixture<tgfxwrapfakepages> f(32, 2, 1);
    f.out->setscreensize(2, 1);
    f.out->init();
    f.filter.pages = 1;
    f.filter.init();
    f.filter.framebegin();
    const uint32_t px[2] = {0xAB, 0xCD};
    std::memcpy(f.filter.surface, px, 8);
    f.filter.frameend();
    EXPECT_TRUE(f.filter.drawpage());
    f.out->ownbuffer.assign(f.out->ownbuffer.size(), 0);
    EXPECT_TRUE(f.filter.drawpage());
    EXPECT_EQ(f.at(1, 0), 0xCDu);
    tgfxwrapfakepages two;
    EXPECT_EQ(two.pages, 2);
}
