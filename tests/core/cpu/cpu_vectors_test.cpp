// Runs the shared single-instruction SM83 vectors through cpurun on a flat recording bus: registers,
// flags, RAM, M-cycle count and the M-cycle of every timed data access, first in one call and then
// again with the instruction forced to stop early (suspended before its timed access, or overrunning a
// budget of one) and finished by further calls.
#include "cputestbus.h"
#include "testdata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using yubtest::busaccess;
using yubtest::cputestbus;

struct vectorcase {
    std::string name;
    const json* initial;
    const json* final;
    std::vector<busaccess> data; // data accesses the vector lists, with their M-cycle
    int cycles;
};

// Bytes of the instruction as the vectors count them (STOP counts as one byte there).
int instructionlength(unsigned op) {
    const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7;
    if (op == 0xCB) return 2;
    if (x == 0) {
        if (z == 0) return y == 1 ? 3 : y >= 3 ? 2 : 1;
        if (z == 1 && !(y & 1)) return 3;
        return z == 6 ? 2 : 1;
    }
    if (x == 3) {
        if (z == 0 && y >= 4) return 2;
        if (z == 2 && (y < 4 || y == 5 || y == 7)) return 3;
        if (op == 0xC3 || op == 0xCD || (z == 4 && y < 4)) return 3;
        if (z == 6) return 2;
    }
    return 1;
}

// Accesses through (BC), (DE), (HL), (C), (n) and (nn) are timed; the stack accesses of PUSH, POP,
// CALL, RET and RST and the two writes of LD (nn),SP are not.
bool hastimedaccess(unsigned op) {
    if (op == 0x08) return false;
    if ((op & 0xC0) == 0xC0)
        return op == 0xE0 || op == 0xE2 || op == 0xEA || op == 0xF0 || op == 0xF2 || op == 0xFA || op == 0xCB;
    return true;
}

void setupcase(cputestbus& b, const json& in) {
    for (const auto& e : in["ram"]) b.ram[e[0].get<unsigned>()] = e[1].get<uint8_t>();
    yub::cpustate& s = b.s;
    s.A = in["a"], s.F = in["f"], s.B = in["b"], s.C = in["c"], s.D = in["d"], s.E = in["e"];
    s.HL = uint16_t(in["h"].get<unsigned>() << 8 | in["l"].get<unsigned>());
    s.SP = in["sp"], s.PC = in["pc"];
    yub::unpackflags(s);
    // The scheduler copies IMA into IME before every run, so both start equal.
    s.IME = s.IMA = in["ime"];
    s.HALT = 0, s.clkopc = 0, s.resumecycle = 0, s.cpuquirk = 0, s.stopcpu = 0;
    b.log.clear();
    b.elapsed = 0;
    b.stopcalls = b.haltbugcalls = b.illegalcalls = 0;
}

void clearram(cputestbus& b, const vectorcase& vc) {
    for (const auto& e : (*vc.initial)["ram"]) b.ram[e[0].get<unsigned>()] = 0;
    for (const auto& a : b.log) b.ram[a.address] = 0;
}

std::string hex(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// Everything the vector states about the end of the instruction, plus the deliberate differences.
void checkfinal(cputestbus& b, const vectorcase& vc, unsigned op, bool timed) {
    const json& f = *vc.final;
    yub::cpustate& s = b.s;
    yub::packflags(s);
    uint16_t pc = f["pc"];
    int cycles = vc.cycles;
    // STOP skips the byte after it; the vectors treat it as a one-byte instruction of three M-cycles.
    if (op == 0x10) pc = uint16_t(pc + 1), cycles = 2;
    // HALT is one M-cycle here: the time spent halted is counted by the scheduler, not the core.
    if (op == 0x76) cycles = 1;

    EXPECT_EQ(s.A, f["a"].get<int>()) << "A";
    EXPECT_EQ(s.F, f["f"].get<int>()) << "F";
    EXPECT_EQ(s.B, f["b"].get<int>()) << "B";
    EXPECT_EQ(s.C, f["c"].get<int>()) << "C";
    EXPECT_EQ(s.D, f["d"].get<int>()) << "D";
    EXPECT_EQ(s.E, f["e"].get<int>()) << "E";
    EXPECT_EQ(s.HL, f["h"].get<int>() << 8 | f["l"].get<int>()) << "HL";
    EXPECT_EQ(s.SP, f["sp"].get<int>()) << "SP";
    EXPECT_EQ(s.PC, pc) << "PC";
    EXPECT_EQ(s.IME, f["ime"].get<int>()) << "IME";
    // EI sets only IMA; the vectors give that as "ei".
    EXPECT_EQ(s.IMA, f.contains("ei") ? f["ei"].get<int>() : f["ime"].get<int>()) << "IMA";
    EXPECT_EQ(s.HALT, op == 0x76 ? 1 : 0) << "HALT";
    EXPECT_EQ(s.clkopc, 0u) << "instruction left suspended";
    EXPECT_EQ(b.elapsed, cycles) << "M-cycles";
    EXPECT_EQ(b.stopcalls, op == 0x10 ? 1 : 0);

    for (const auto& e : f["ram"]) {
        unsigned a = e[0];
        EXPECT_EQ(b.ram[a], e[1].get<int>()) << "RAM at " << hex(a);
    }
    for (const auto& a : b.log) {
        if (!a.write) continue;
        bool listed = std::any_of(f["ram"].begin(), f["ram"].end(),
                                  [&](const json& e) { return e[0].get<unsigned>() == a.address; });
        EXPECT_TRUE(listed) << "unexpected write to " << hex(a.address);
    }

    if (timed) {
        // Timed accesses: same order, same M-cycle as the hardware.
        ASSERT_EQ(b.log.size(), vc.data.size());
        for (size_t i = 0; i < b.log.size(); i++) {
            SCOPED_TRACE("access " + std::to_string(i));
            EXPECT_EQ(b.log[i].address, vc.data[i].address);
            EXPECT_EQ(b.log[i].value, vc.data[i].value);
            EXPECT_EQ(b.log[i].write, vc.data[i].write);
            EXPECT_EQ(b.log[i].cycle, vc.data[i].cycle);
        }
    } else {
        // Stack accesses (and LD (nn),SP) carry their M-cycle in accessextra; a pushed word is
        // written low byte first, so the order is not compared, only what was accessed and when.
        auto key = [](const busaccess& a) { return std::tuple(a.address, a.value, a.write); };
        auto less = [&](const busaccess& l, const busaccess& r) { return key(l) < key(r); };
        std::vector<busaccess> got = b.log, want = vc.data;
        std::sort(got.begin(), got.end(), less);
        std::sort(want.begin(), want.end(), less);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(key(got[i]), key(want[i])) << "access " << i << " at " << hex(want[i].address);
            EXPECT_EQ(got[i].cycle, want[i].cycle) << "M-cycle of the access at " << hex(want[i].address);
        }
    }
}

class cpuvectors : public ::testing::TestWithParam<std::string> {};

TEST_P(cpuvectors, matches) {
    const auto dir = yubtest::cputestsdir() / "sm83";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "CPU test vectors not found at " << dir << " (set YUB_CPUTESTS)";
    const auto file = dir / (GetParam() + ".json");
    std::ifstream in(file);
    ASSERT_TRUE(in) << "cannot open " << file;
    const json cases = json::parse(in);
    ASSERT_FALSE(cases.empty());

    const bool cb = GetParam().rfind("cb_", 0) == 0;
    const unsigned op = cb ? 0xCB : std::stoul(GetParam(), nullptr, 16);
    const unsigned cbop = cb ? std::stoul(GetParam().substr(3), nullptr, 16) : 0;
    const int length = instructionlength(op);

    cputestbus b;
    for (const json& c : cases) {
        vectorcase vc{c["name"], &c["initial"], &c["final"], {}, int(c["cycles"].size())};
        SCOPED_TRACE(vc.name);
        for (int i = length; i < vc.cycles; i++) {
            const json& e = c["cycles"][i];
            const std::string act = e[2];
            if (act[0] == 'r' || act[1] == 'w')
                vc.data.push_back({e[0].get<uint16_t>(), e[1].get<uint8_t>(), act[1] == 'w', i});
        }
        const bool timed = !vc.data.empty() && hastimedaccess(op);
        const int needs = vc.cycles;
        const int offset = cb ? yub::cbaccessoffset[cbop] : yub::accessoffset[op];
        EXPECT_EQ(offset, timed ? vc.data[0].cycle : 0) << "access offset table";

        // One call with exactly the instruction's M-cycles.
        setupcase(b, *vc.initial);
        b.run(needs);
        {
            SCOPED_TRACE("one call");
            checkfinal(b, vc, op, timed);
            EXPECT_EQ(b.s.budget, op == 0x76 ? needs - 1 : op == 0x10 ? needs - 2 : 0);
        }
        clearram(b, vc);

        if (!timed) {
            // Without a timed access the instruction runs whole and overruns a budget of one.
            setupcase(b, *vc.initial);
            b.run(1);
            SCOPED_TRACE("budget 1");
            checkfinal(b, vc, op, timed);
            clearram(b, vc);
            continue;
        }
        // Suspended before its timed access by every smaller first budget, then finished either by
        // one-cycle calls (the debugger's stepping, suspending again between read and write) or by
        // one call with the rest of the budget.
        for (int first = 1; first < needs; first++) {
            for (bool ones : {true, false}) {
                SCOPED_TRACE("first budget " + std::to_string(first) +
                             (ones ? ", then ones" : ", then rest"));
                setupcase(b, *vc.initial);
                b.run(first);
                EXPECT_EQ(b.s.clkopc, unsigned(vc.data[0].cycle)) << "suspended at";
                EXPECT_EQ(b.elapsed, vc.data[0].cycle);
                EXPECT_TRUE(b.log.empty()) << "access before suspension";
                for (int calls = 0; b.s.clkopc && calls < 4; calls++) b.run(ones ? 1 : needs - b.elapsed);
                checkfinal(b, vc, op, timed);
                EXPECT_EQ(b.s.budget, 0);
                clearram(b, vc);
            }
        }
    }
}

std::vector<std::string> vectorfiles() {
    std::vector<std::string> names;
    const unsigned nofile[] = {0xCB, 0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    char buf[8];
    for (unsigned op = 0; op < 256; op++) {
        if (std::find(std::begin(nofile), std::end(nofile), op) != std::end(nofile)) continue;
        std::snprintf(buf, sizeof buf, "%02x", op);
        names.push_back(buf);
    }
    for (unsigned op = 0; op < 256; op++) {
        std::snprintf(buf, sizeof buf, "cb_%02x", op);
        names.push_back(buf);
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(sm83, cpuvectors, ::testing::ValuesIn(vectorfiles()),
                         [](const auto& info) { return info.param; });

} // namespace
