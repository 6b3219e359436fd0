// Cost of drawing one frame: the renderer into a 32-bit null output through the palette output,
// DMG and GBC, with ten sprites on every line and, optionally, three mid-line writes per line. The
// same frame again leaves the surface's lines alone; a scrolling frame converts every line.
#include "drawfixture.h"
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The test fixture's renderer, at 32 bits per pixel, filled with a busy picture.
struct scene : yubtest::drawfixture {
    explicit scene(bool gbc) : drawfixture(gbc, 32) {
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
        for (auto& b : vram) b = next();
        // Sprites: 40 of them in 4 rows of 10, so every line has the maximum the hardware shows.
        for (int n = 0; n < 40; ++n) {
            oam[size_t(4 * n)] = uint8_t(16 + 36 * (n / 10));
            oam[size_t(4 * n + 1)] = uint8_t(8 + 15 * (n % 10));
            oam[size_t(4 * n + 2)] = next();
            oam[size_t(4 * n + 3)] = uint8_t(next() & (gbc ? 0xEF : 0xF0));
        }
        for (auto& b : palram) b = next();
        lcd.LCDC = 0xF7; // window on, tall sprites
        lcd.WX = 87, lcd.WY = 72;
        lcd.SCX = 3, lcd.BGP = 0xE4, lcd.OBP0 = 0xD2, lcd.OBP1 = 0x1B;
        draw.init();
        draw.setdmgcolors();
        for (int i = 0; i < 0x1800; ++i) draw.vramwrite(0, i), draw.vramwrite(1, i);
    }
    void frame(bool midline) {
        draw.framebegin();
        for (int y = 0; y < 144; ++y) {
            draw.linestart(y);
            int n = 0;
            if (midline) {
                // A scroll split, a palette change and a late coarse scroll on every line.
                lcd.linewritelog[0] = {0xFF43, 3, 84, 5};
                lcd.linewritelog[1] = {0xFF47, 0xE4, 40, 0x1B};
                lcd.linewritelog[2] = {0xFF43, 5, 20, 13};
                n = 3;
            }
            lcd.linewritecount = n;
            draw.drawline(y);
        }
        draw.frameend();
    }
};

void BM_drawframe(benchmark::State& state) {
    scene s(state.range(0) != 0);
    const bool midline = state.range(1) != 0;
    for (auto _ : state) {
        s.frame(midline);
        benchmark::DoNotOptimize(s.output.ownbuffer.data());
    }
    state.SetLabel(std::string(state.range(0) ? "GBC" : "DMG") + (midline ? ", mid-line writes" : ""));
}
BENCHMARK(BM_drawframe)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// A picture that scrolls by a pixel every frame: every line differs from the frame before, so each
// one is converted to 32-bit pixels whole.
void BM_drawframe_scrolling(benchmark::State& state) {
    scene s(state.range(0) != 0);
    for (auto _ : state) {
        s.lcd.SCX = uint8_t(s.lcd.SCX + 1);
        s.frame(false);
        benchmark::DoNotOptimize(s.output.ownbuffer.data());
    }
    state.SetLabel(state.range(0) ? "GBC" : "DMG");
}
BENCHMARK(BM_drawframe_scrolling)->Arg(0)->Arg(1);

// One 160-pixel line of palette indices to 32-bit pixels, the table lookup of every changed line.
void BM_convertline32(benchmark::State& state) {
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint32_t(i) * 0x010203u;
    uint8_t src[160];
    for (int i = 0; i < 160; ++i) src[i] = uint8_t(4 + (i * 7 & 15));
    std::vector<uint8_t> dst(160 * 4 + 1);
    for (auto _ : state) {
        yub::convertline32(dst.data() + state.range(0), src, table, 160);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 160);
    state.SetLabel(state.range(0) ? "unaligned" : "aligned");
}
BENCHMARK(BM_convertline32)->Arg(0)->Arg(1);

// Sprites moving every frame: the sprite tables are rebuilt each frame, as under OAM DMA.
void BM_drawframe_spritesmoving(benchmark::State& state) {
    scene s(state.range(0) != 0);
    int frame = 0;
    for (auto _ : state) {
        for (int n = 0; n < 40; ++n) {
            s.oam[size_t(4 * n + 1)] = uint8_t(8 + 15 * (n % 10) + (frame & 7));
            s.draw.oamwrite(4 * n + 1);
        }
        s.frame(false);
        ++frame;
    }
    state.SetLabel(state.range(0) ? "GBC" : "DMG");
}
BENCHMARK(BM_drawframe_spritesmoving)->Arg(0)->Arg(1);

} // namespace
