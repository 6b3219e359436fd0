// cpurun throughput on a flat 64 KiB bus, in budgets like the scheduler's (one scanline is 114
// M-cycles at normal speed) and in the debugger's one-M-cycle steps. Reports emulated M-cycles per
// host second and the multiple of the real console's speed (1 048 576 M-cycles per second).
#include "core/cpu.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double mcyclespersecond = 1048576.0;

struct flatbus {
    std::unique_ptr<uint8_t[]> ram{new uint8_t[0x10000]()};
    yub::pagetable pages{};
    yub::cpustate s;

    explicit flatbus(const std::vector<uint8_t>& program, uint16_t at) {
        for (size_t i = 0; i < program.size(); i++) ram[at + i] = program[i];
        for (int i = 0; i < 16; i++) pages[i].ptr = ram.get() + i * 0x1000;
        s.pages = &pages;
        s.read = [](void* o, uint16_t a) { return static_cast<flatbus*>(o)->ram[a]; };
        s.readobj = this;
        s.write = [](void* o, uint16_t a, uint8_t v) { static_cast<flatbus*>(o)->ram[a] = v; };
        s.writeobj = this;
        s.PC = at;
        s.SP = 0xDFFE;
    }
};

// A loop of the instruction kinds games spend their time in: loads, ALU, (HL) reads, writes and
// read-modify-writes, an I/O-page write, CB operations, a call with push/pop, conditional and
// unconditional jumps.
std::vector<uint8_t> mixedprogram(uint16_t at) {
    std::vector<uint8_t> p = {
        0x21, 0x00, 0xC0, // start: LD HL,0xC000
        0x06, 0x40,       // LD B,0x40
    };
    const size_t loop = p.size();
    const size_t call = loop + 8; // position of the CALL operand
    p.insert(p.end(), {
                          0x7E,                                // loop: LD A,(HL)
                          0x80,                                // ADD A,B
                          0xA9,                                // XOR C
                          0x22,                                // LD (HL+),A
                          0x34,                                // INC (HL)
                          0x0E, 0x11,                          // LD C,0x11
                          0xCD, 0x00,        0x00,             // CALL sub
                          0xCB, 0x11,                          // RL C
                          0xCB, 0x46,                          // BIT 0,(HL)
                          0x57,                                // LD D,A
                          0xD6, 0x03,                          // SUB 3
                          0xE0, 0x80,                          // LDH (0x80),A
                          0x05,                                // DEC B
                          0x20, 0x00,                          // JR NZ,loop
                          0xC3, uint8_t(at), uint8_t(at >> 8), // JP start
                      });
    p[p.size() - 4] = uint8_t(int(loop) - int(p.size() - 3));
    const uint16_t sub = uint16_t(at + p.size());
    p[call] = uint8_t(sub), p[call + 1] = uint8_t(sub >> 8);
    p.insert(p.end(), {
                          0xC5,       // sub: PUSH BC
                          0x5E,       // LD E,(HL)
                          0xA3,       // AND E
                          0xCB, 0x3A, // SRL D
                          0xC1,       // POP BC
                          0xC9,       // RET
                      });
    return p;
}

// Register-only work: the interpreter's dispatch without any callback.
std::vector<uint8_t> registerprogram() {
    return {
        0x04,       // INC B
        0x0D,       // DEC C
        0x78,       // LD A,B
        0x81,       // ADD A,C
        0x17,       // RLA
        0x23,       // INC HL
        0xCB, 0x10, // RL B
        0x18, 0xF6, // JR to the start
    };
}

void runbench(benchmark::State& state, const std::vector<uint8_t>& program, uint16_t at) {
    flatbus bus(program, at);
    const int32_t budget = int32_t(state.range(0));
    int64_t cycles = 0;
    for (auto _ : state) {
        bus.s.budget = budget;
        yub::cpurun(bus.s);
        cycles += budget - bus.s.budget;
        benchmark::DoNotOptimize(bus.s.A);
    }
    state.counters["Mcycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x realtime"] =
        benchmark::Counter(double(cycles) / mcyclespersecond, benchmark::Counter::kIsRate);
}

void BM_cpurun_mixed(benchmark::State& state) { runbench(state, mixedprogram(0x0150), 0x0150); }
void BM_cpurun_registers(benchmark::State& state) { runbench(state, registerprogram(), 0x0150); }

BENCHMARK(BM_cpurun_mixed)->Arg(114)->Arg(1);
BENCHMARK(BM_cpurun_registers)->Arg(114);

} // namespace
