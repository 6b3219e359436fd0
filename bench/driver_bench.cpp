// What the main loop costs per frame on top of the emulation it drives: the loop running a machine
// that idles in JR $ (behind, so it never waits, and drawing every frame), against the same
// machine stepped directly the way yub-headless does.
#include "driverfixture.h"
#include <benchmark/benchmark.h>

using namespace yub;
using namespace yubtest;

namespace {

constexpr int framesperrun = 600;

void BM_MainLoopFrame(benchmark::State& state) {
    fakedriver d;
    d.loop.settings.MaxSkip = 0;
    d.loop.settings.CpuMeter = state.range(0) != 0;
    d.loop.applysettings(true);
    for (auto _ : state) {
        loadidlerom(d.loop); // the run closes it at its end
        d.run(framesperrun, 0.05L);
    }
    state.SetItemsProcessed(state.iterations() * framesperrun);
    state.counters["drawn"] = double(d.loop.drawnframes) / double(d.loop.totalframes);
}
BENCHMARK(BM_MainLoopFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BareFrame(benchmark::State& state) {
    fakedriver d; // only for the same wiring of machine, renderer and sound
    tgb& gb = d.loop.machine();
    for (auto _ : state)
        for (int i = 0; i < framesperrun; ++i) {
            gb.runframe();
            d.loop.paletteoutput().frameend();
            d.loop.renderer().present();
            d.loop.soundunit().frametick();
        }
    state.SetItemsProcessed(state.iterations() * framesperrun);
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);

} // namespace
