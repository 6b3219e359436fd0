// Drawing a frame must not allocate: every buffer is made when the renderer, the palette output
// and the filters are set up. This program counts the allocations of the whole process.
#include "drawfixture.h"
#include "output/filters.h"
#include "output/gfxregistry.h"
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using yubtest::drawfixture;

namespace {

void busyframe(drawfixture& f, int frame) {
    // Sprites moving (tables rebuilt), a tile changing (cache refreshed) and mid-line writes.
    for (int n = 0; n < 40; ++n) f.sprite(n, 16 + 4 * n, 8 + 3 * n + (frame & 7), n & 3, (n * 37) & 0xF7);
    f.poke(0, 0x20 + (frame & 15), uint8_t(frame));
    f.draw.framebegin();
    for (int y = 0; y < 144; ++y) {
        if (y % 3 == 0)
            f.linewithwrites(y, {{0xFF47, 0xE4, 40, 0x1B}, {0xFF43, 0, 30, 8}});
        else
            f.linewithwrites(y, {});
    }
    f.draw.frameend();
    f.draw.present();
}

} // namespace

TEST(NoAllocation, RendererFrames) {
    for (bool gbc : {false, true}) {
        SCOPED_TRACE(gbc ? "GBC" : "DMG");
        drawfixture f(gbc, 32);
        for (int t = 0; t < 4; ++t) f.tile(t, {t, 1, 2, 3, 0, 1, 2, 3});
        f.lcd.LCDC = 0xF7;
        f.lcd.WX = 80, f.lcd.WY = 40;
        busyframe(f, 0);
        const long before = allocations;
        for (int frame = 1; frame < 4; ++frame) busyframe(f, frame);
        f.draw.blank();
        EXPECT_EQ(allocations - before, 0);
    }
}

TEST(NoAllocation, FilterFrames) {
    std::vector<std::string> names;
    for (auto& c : yub::gfxfilters()) names.push_back(c.name);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto out = std::make_unique<yub::tgfxwrapnull>();
        out->setscreensize(320, 288);
        out->init();
        auto chain = yub::buildgfxchain(std::move(out), name, true, 0);
        ASSERT_NE(chain->describe(), "null");
        auto frame = [&] {
            chain->framebegin();
            chain->surface[0] ^= 1;
            chain->frameend();
            chain->drawscreen();
        };
        frame();
        const long before = allocations;
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(allocations - before, 0);
    }
}
