// Synthesis cost per emulated second: all four channels playing, rendered at 44.1 and 48 kHz in
// standard and high quality, into an output that discards the samples. The frame sequencer runs
// as the divider would drive it (512 steps a second), and wave RAM is rewritten every frame, as
// many games do, so the wave channel's tables are rebuilt.
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

struct tmachineclock {
    uint32_t time = 1000;
};

void synthesis(benchmark::State& state) {
    const double rate = double(state.range(0));
    const bool hq = state.range(1) != 0;
    tmachineclock clock;
    yub::tgbsoundyub s;
    s.clockfn = [](const void* c) { return static_cast<const tmachineclock*>(c)->time; };
    s.clockobj = &clock;
    s.reset();
    s.highquality = hq;
    s.pagesahead = 0;
    yub::tsoundoutputnull out;
    out.notiming = true;
    out.samplerate = rate;
    out.channels = 2;
    out.bytespersample = 2;
    out.pagesize = int(rate / 57 + 0.5);
    s.output = &out;
    s.setup();
    const uint8_t regs[][2] = {{0x24, 0x77}, {0x25, 0xFF}, {0x12, 0xA0}, {0x11, 0x80}, {0x13, 0x40},
                               {0x14, 0x87}, {0x17, 0x80}, {0x16, 0x40}, {0x18, 0x90}, {0x19, 0x86},
                               {0x1A, 0x80}, {0x1C, 0x20}, {0x1D, 0x00}, {0x1E, 0x86}, {0x21, 0x70},
                               {0x22, 0x35}, {0x23, 0x80}};
    for (auto [r, v] : regs) s.writereg(r, v);
    for (auto _ : state) {
        // One emulated second: 512 sequencer steps of 4096 units, a frame every 35112 units.
        uint32_t nextframe = clock.time + 35112;
        for (int step = 0; step < 512; ++step) {
            clock.time += 4096;
            if (int32_t(clock.time - nextframe) >= 0) {
                nextframe += 35112;
                s.writereg(0x1A, 0x00); // games stop the channel to rewrite wave RAM
                for (int i = 0; i < 16; ++i) s.writewave(i, uint8_t(i * 17 + step));
                s.writereg(0x1A, 0x80);
                s.writereg(0x1E, 0x86);
                s.frametick();
            }
            s.sequencerstep();
        }
    }
    state.counters["emulated_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    s.output = nullptr;
    s.setup();
}

} // namespace

BENCHMARK(synthesis)
    ->ArgNames({"rate", "hq"})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Unit(benchmark::kMillisecond);
