// Cost of saving and loading a state: a colour program on an MBC5 cartridge with 32 KiB of RAM (the
// largest common state), in memory and through a file beside it.
#include "cart/cartfixture.h"
#include "state/statemachine.h"
#include <benchmark/benchmark.h>

namespace {

std::vector<uint8_t> benchrom() {
    auto rom = carttest::makerom(0x1B, 0x05, 0x03); // MBC5, 1 MiB ROM, 32 KiB RAM
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const uint8_t loop[] = {0x3E, 0x80, 0xE0, 0x26, 0x04, 0x78, 0xE0, 0x43, 0xE0, 0x13, 0x18, 0xF8};
    std::copy(std::begin(loop), std::end(loop), rom.begin() + 0x150);
    rom[0x143] = 0x80;
    carttest::fixchecksums(rom);
    return rom;
}

struct tbenchmachine : yubtest::tpicturemachine {
    tbenchmachine() : tpicturemachine(benchrom()) {
        // RAM past the state's banks filled as after power-on, the default and the slowest way
        cartsettings.UninitedWRAM = 0;
        for (int i = 0; i < 10; ++i) gb.runframe();
    }
};

void BM_savestate(benchmark::State& state) {
    tbenchmachine m;
    size_t size = 0;
    for (auto _ : state) {
        const auto bytes = yub::savestatebytes(m.gb, m.md5, "game.gbc");
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_savestate)->Unit(benchmark::kMicrosecond);

void BM_loadstate(benchmark::State& state) {
    tbenchmachine m;
    const auto bytes = yub::savestatebytes(m.gb, m.md5, "game.gbc");
    for (auto _ : state) {
        const auto r = yub::loadstatebytes(bytes, m.gb, m.md5, "game.gbc", false, yub::load_normal);
        benchmark::DoNotOptimize(r.result);
    }
}
BENCHMARK(BM_loadstate)->Unit(benchmark::kMicrosecond);

// Through the file system, as a slot is saved and loaded (the save is made durable before it
// replaces the old file).
void BM_statefile(benchmark::State& state) {
    tbenchmachine m;
    yubtest::ttempdir dir;
    const auto file = dir.path / "game.sn1";
    for (auto _ : state) {
        yub::savestatefile(file, m.gb, m.md5, "game.gbc");
        const auto r = yub::loadstatefile(file, m.gb, m.md5, "game.gbc", false, yub::load_normal);
        benchmark::DoNotOptimize(r.result);
    }
}
BENCHMARK(BM_statefile)->Unit(benchmark::kMicrosecond);

} // namespace
