// Cost of one frame through each screen filter: a 160 x 144 picture into a 320 x 288 null output
// of 32 bits per pixel (16 bits where noted).
#include "output/filters.h"
#include "output/gfxregistry.h"
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

void fillpicture(yub::tgfxwrap& w) {
    w.framebegin();
    uint32_t seed = 1;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width * w.bytesperpixel; ++x) {
            seed = seed * 1103515245 + 12345;
            // Few distinct colours, as in a Game Boy picture: runs of equal pixels and edges.
            w.surface[y * w.pitch + x] = uint8_t(((seed >> 20) & 3) * 0x55);
        }
    w.frameend();
}

std::unique_ptr<yub::tgfxwrap> nulloutput(int bpp, int w, int h) {
    auto o = std::make_unique<yub::tgfxwrapnull>();
    o->wantedbpp = bpp;
    o->setscreensize(w, h);
    o->init();
    return o;
}

void BM_filter(benchmark::State& state) {
    const auto& cls = yub::gfxfilters()[size_t(state.range(0))];
    const int bpp = int(state.range(1));
    auto made = cls.create();
    auto* f = static_cast<yub::tgfxwrapproxy*>(made.get());
    f->target = nulloutput(bpp, 320, 288);
    f->init();
    fillpicture(*f);
    for (auto _ : state) {
        f->framebegin();
        f->frameend();
        f->drawscreen();
    }
    state.SetLabel(cls.name + " " + std::to_string(bpp) + " bpp");
}
BENCHMARK(BM_filter)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {32}})->Args({3, 16})->Args({5, 16});

void BM_frameblender(benchmark::State& state) {
    yub::tgfxwrapantiflicker f;
    f.target = nulloutput(32, 160, 144);
    f.init();
    fillpicture(f);
    for (auto _ : state) {
        f.framebegin();
        f.frameend();
    }
}
BENCHMARK(BM_frameblender);

void BM_pagerepeater(benchmark::State& state) {
    yub::tgfxwrapfakepages f;
    f.pages = 1;
    f.target = nulloutput(32, 160, 144);
    f.init();
    fillpicture(f);
    for (auto _ : state) benchmark::DoNotOptimize(f.drawpage());
}
BENCHMARK(BM_pagerepeater);

} // namespace
