// Cost of one emulated frame (runframe) on a CPU-heavy synthetic program and, when the test ROMs are
// present, on blargg's cpu_instrs.
#include "cart/romload.h"
#include "core/gb.h"
#include "debugger/debuggercore.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

class flatcart : public yub::tcart {
  public:
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0);
    void init() override {
        for (int p = 0; p < 8; ++p) (*pages)[p] = {rom.data() + p * 0x1000, nullptr, nullptr};
    }
    void refreshmap() override { init(); }
    uint8_t readrom(uint16_t a) override { return rom[a & 0x7FFF]; }
};

void reportframes(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) / 59.7275, benchmark::Counter::kIsRate);
}

void BM_runframe_synthetic(benchmark::State& state) {
    auto cart = std::make_unique<flatcart>();
    // A busy loop: register ALU, WRAM and HRAM traffic, an I/O read, a call and a conditional jump.
    const uint8_t program[] = {
        0x21, 0x00, 0xC0, // LD HL,0xC000
        0x06, 0x40,       // loop: LD B,0x40
        0x7E,             // inner: LD A,(HL)
        0x80,             // ADD A,B
        0x22,             // LD (HL+),A
        0xCB, 0x37,       // SWAP A
        0xE0, 0x90,       // LDH (0x90),A
        0xF0, 0x44,       // LDH A,(0x44)
        0xCD, 0x00, 0x02, // CALL 0x0200
        0x05,             // DEC B
        0x20, 0xF2,       // JR NZ,inner
        0x7C, 0xFE, 0xD0, // LD A,H; CP 0xD0
        0x38, 0xEB,       // JR C,loop
        0x21, 0x00, 0xC0, // LD HL,0xC000
        0x18, 0xE6,       // JR loop
    };
    std::copy(std::begin(program), std::end(program), cart->rom.begin() + 0x100);
    const uint8_t sub[] = {0xC5, 0x4F, 0x91, 0xC1, 0xC9}; // PUSH BC; LD C,A; SUB C; POP BC; RET
    std::copy(std::begin(sub), std::end(sub), cart->rom.begin() + 0x200);
    yub::tgb gb;
    gb.attachcart(std::move(cart));
    gb.poweron();
    for (auto _ : state) benchmark::DoNotOptimize(gb.runframe());
    reportframes(state);
}
BENCHMARK(BM_runframe_synthetic);

// The same with the debugger attached: 0 nothing set (the machine must not even ask it), 1 one
// execution breakpoint, 2 one access breakpoint, neither ever reached; 3 the call stack followed,
// 4 the call stack followed beside the breakpoint of 1 (compare with 1: what following costs once
// the debugger is stepping anyway); 5 the trace log of every instruction (to /dev/null), with its
// lines per second.
void runcpuinstrs(benchmark::State& state, int debugger) {
    std::filesystem::path dir =
        std::getenv("YUB_TESTROMS") ? std::getenv("YUB_TESTROMS") : YUB_SHARED_TESTROMS;
    std::string messages;
    auto cart = yub::loadromfile(dir / "roms/blargg/cpu_instrs/cpu_instrs.gb", messages);
    if (!cart) {
        state.SkipWithError("test ROMs not found (set YUB_TESTROMS)");
        return;
    }
    cart->setsavename({});
    yub::tgb gb;
    gb.attachcart(std::move(cart));
    gb.poweron();
    std::unique_ptr<yub::tdebuggercore> core;
    if (debugger >= 0) core = std::make_unique<yub::tdebuggercore>(gb);
    if (debugger == 1) {
        yub::tbreakpoint bp;
        bp.address = 0x7FF0;
        core->addbreakpoint(bp);
    } else if (debugger == 2) {
        yub::taccessbreakpoint ab;
        ab.startaddr = ab.endaddr = 0xDFF0;
        ab.onwrite = true;
        core->addaccessbreakpoint(ab);
    }
    if (debugger == 4) {
        yub::tbreakpoint bp;
        bp.address = 0x7FF0;
        core->addbreakpoint(bp);
    }
    if (debugger == 3 || debugger == 4) core->trackcallstack(true);
    if (debugger == 5) {
        std::string error;
        if (!core->starttrace("/dev/null", {}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    int frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gb.runframe());
        if (++frames == 3300) { // the program ends after about 55 s: start it again so every frame works
            state.PauseTiming();
            gb.poweron();
            frames = 0;
            state.ResumeTiming();
        }
    }
    reportframes(state);
    if (debugger == 5)
        state.counters["lines/s"] =
            benchmark::Counter(double(core->tracedlines()), benchmark::Counter::kIsRate);
}

void BM_runframe_cpuinstrs(benchmark::State& state) { runcpuinstrs(state, -1); }
BENCHMARK(BM_runframe_cpuinstrs);

void BM_runframe_cpuinstrs_debugger(benchmark::State& state) { runcpuinstrs(state, int(state.range(0))); }
BENCHMARK(BM_runframe_cpuinstrs_debugger)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

} // namespace
