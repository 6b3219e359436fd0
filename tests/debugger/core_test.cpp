// The debugger core on a real machine running small hand-built programs: every kind of stop with its
// reason text and the instruction not yet run, the cases that must not stop, the stepping commands,
// the profiler and debug messages.
#include "cart/romload.h"
#include "cartfixture.h"
#include "core/gb.h"
#include "debugger/debuggercore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using yub::tdebuggercore;
using yub::tstopinfo;

// Records every stop with the machine as it was then, and resumes as the test says (Run by default).
struct trecorder : yub::tdebugfrontend {
    struct tstop {
        tstopinfo info;
        yub::cpustate cpu;
        uint8_t lcdmode = 0;
    };
    std::vector<tstop> stops;
    std::vector<std::string> messages;
    std::function<void(tdebuggercore&, const tstopinfo&)> onstop;
    int animated = 0;

    void stopped(tdebuggercore& core, const tstopinfo& s) override {
        stops.push_back({s, core.gb.cpu, uint8_t(core.gb.lcd.STAT & 3)});
        if (onstop)
            onstop(core, s);
        else
            core.run();
    }
    void animating(tdebuggercore&) override { ++animated; }
    void debugmessage(const std::string& text) override { messages.push_back(text); }
};

// An MBC1 cartridge of 8 banks with 8 KiB of RAM: the program at 0x0150, a VBlank handler counting in B,
// and whatever the test puts elsewhere.
struct tmachine {
    yub::tgb gb;
    std::unique_ptr<tdebuggercore> core;
    trecorder frontend;
    std::vector<uint8_t> rom = carttest::makerom(0x02, 0x02, 0x02);

    void place(uint32_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), rom.begin() + at);
    }

    void boot(std::vector<uint8_t> program, bool tracking = false) {
        place(0x100, {0x00, 0xC3, 0x50, 0x01}); // nop; jp 0150
        place(0x40, {0x04, 0xD9});              // inc b; reti
        place(0x150, std::move(program));
        carttest::fixchecksums(rom);
        std::string messages;
        auto cart = yub::loadromimage(rom.data(), uint32_t(rom.size()), messages);
        ASSERT_TRUE(cart) << messages;
        gb.settings.SystemMode = 0;
        gb.settings.DebugWRAMbreak = tracking;
        gb.attachcart(std::move(cart));
        gb.poweron();
        core = std::make_unique<tdebuggercore>(gb);
        core->frontend = &frontend;
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) gb.runframe();
    }
    // A plain or conditional breakpoint from its texts, as the breakpoint window adds them.
    void addbreak(uint16_t address, int bank = -1, const char* condition = nullptr) {
        yub::tbreakpoint bp;
        bp.address = address;
        bp.bank = bank;
        if (condition) {
            ASSERT_TRUE(yub::parsecondition(condition, bp));
            bp.kind = yub::kind_conditional;
        }
        core->addbreakpoint(bp);
    }
    void watch(uint16_t start, uint16_t end, const char* kinds, int value = -1) {
        yub::taccessbreakpoint ab;
        ab.startaddr = start, ab.endaddr = end, ab.value = value;
        const std::string k = kinds;
        ab.onread = k.find('r') != k.npos, ab.onwrite = k.find('w') != k.npos;
        ab.onexecute = k.find('x') != k.npos, ab.onjump = k.find('j') != k.npos;
        core->addaccessbreakpoint(ab);
    }
};

struct tstopcase {
    const char* name;
    std::vector<uint8_t> program;
    std::function<void(tmachine&)> setup;
    const char* text;
    uint16_t at;
    // Holds at the stop when the instruction has not run yet.
    std::function<bool(yub::tgb&, const trecorder::tstop&)> notrun;
    bool tracking = false; // the machine tracks uninitialised RAM from power-on
};

yub::tdebugsettings with(bool yub::tdebugsettings::*setting) {
    yub::tdebugsettings s;
    s.*setting = true;
    return s;
}

std::function<void(tmachine&)> check(bool yub::tdebugsettings::*setting) {
    return [setting](tmachine& t) {
        t.core->settings = with(setting);
        t.core->applyexceptionsettings();
    };
}

const auto pcstill = [](uint16_t pc) {
    return [pc](yub::tgb&, const trecorder::tstop& s) { return yub::instructionaddress(s.cpu) == pc; };
};

TEST(DebuggerCore, EachKindOfStopGivesItsReasonBeforeTheInstructionRuns) {
    using S = yub::tdebugsettings;
    const tstopcase cases[] = {
        {"execution breakpoint",
         {0x00, 0x00, 0x00, 0x18, 0xFE},
         [](tmachine& t) { t.addbreak(0x0152); },
         "breakpoint",
         0x0152,
         pcstill(0x0152)},
        {"ld b,b", {0x00, 0x40, 0x18, 0xFE}, check(&S::DebugSrcBrk), "breakpoint", 0x0151, pcstill(0x0151)},
        {"write access",
         {0x21, 0x00, 0xC0, 0x3E, 0x5A, 0x77, 0x18, 0xFE},
         [](tmachine& t) { t.watch(0xC000, 0xC000, "w"); },
         "access",
         0x0155,
         [](yub::tgb& gb, const trecorder::tstop&) { return gb.debugread(0xC000) != 0x5A; }},
        {"write access of one value",
         {0x21, 0x00, 0xC0, 0x36, 0x11, 0x36, 0x22, 0x18, 0xFE},
         [](tmachine& t) { t.watch(0xC000, 0xC0FF, "w", 0x22); },
         "access",
         0x0155,
         [](yub::tgb& gb, const trecorder::tstop&) { return gb.debugread(0xC000) == 0x11; }},
        {"read access",
         {0x3E, 0x77, 0x21, 0x00, 0xC0, 0x7E, 0x18, 0xFE},
         [](tmachine& t) { t.watch(0xC000, 0xC000, "r"); },
         "access",
         0x0155,
         [](yub::tgb&, const trecorder::tstop& s) { return s.cpu.A == 0x77; }},
        {"execute access",
         {0x00, 0x00, 0x00, 0x18, 0xFE},
         [](tmachine& t) { t.watch(0x0152, 0x0152, "x"); },
         "access",
         0x0152,
         pcstill(0x0152)},
        {"jump access",
         {0xC3, 0x55, 0x01, 0x00, 0x00, 0x18, 0xFE},
         [](tmachine& t) { t.watch(0x0155, 0x0155, "j"); },
         "access",
         0x0150,
         pcstill(0x0150)},
        {"OAM DMA seen by an access breakpoint",
         {0x3E, 0xC0, 0xE0, 0x46, 0x18, 0xFE},
         [](tmachine& t) { t.watch(0xC080, 0xC080, "r"); },
         "access",
         0x0152,
         [](yub::tgb& gb, const trecorder::tstop&) { return gb.dma.oamdmaleft == 0; }},
        {"echo RAM",
         {0x3E, 0x77, 0xFA, 0x23, 0xE1, 0x18, 0xFE},
         check(&S::DebugEcho),
         "accessing echo ram",
         0x0152,
         [](yub::tgb&, const trecorder::tstop& s) { return s.cpu.A == 0x77; }},
        {"disabled cartridge RAM",
         {0xFA, 0x00, 0xA0, 0x18, 0xFE},
         check(&S::DebugSramBreak),
         "accessing disabled SRAM",
         0x0150,
         pcstill(0x0150)},
        {"nonstandard MBC write",
         {0x3E, 0x05, 0xEA, 0x00, 0x00, 0x18, 0xFE},
         check(&S::DebugMBCaddr),
         "MBC write exception",
         0x0152,
         pcstill(0x0152)},
        {"LCD off outside vertical blank",
         {0xF0, 0x44, 0xFE, 0x10, 0x20, 0xFA, 0xAF, 0xE0, 0x40, 0x18, 0xFE},
         check(&S::DebugDisableLCD),
         "disabling LCD outside vblank",
         0x0157,
         [](yub::tgb& gb, const trecorder::tstop&) { return (gb.lcd.LCDC & 0x80) != 0; }},
        {"HALT bug",
         {0xF3, 0x3E, 0x01, 0xE0, 0xFF, 0xE0, 0x0F, 0x76, 0x3C, 0x18, 0xFE},
         check(&S::DebugHaltBugBreak),
         "halt with interrupts disabled bug",
         0x0157,
         [](yub::tgb&, const trecorder::tstop& s) { return !s.cpu.HALT && s.cpu.PC == 0x0157; }},
        {"16-bit increment in OAM",
         {0xF0, 0x44, 0xFE, 0x10, 0x20, 0xFA, 0x21, 0x00, 0xFE, 0x23, 0x18, 0xFE},
         check(&S::DebugInc16OAMBreak),
         "16 bits inc/dec in OAM range",
         0x0159,
         [](yub::tgb&, const trecorder::tstop& s) { return s.cpu.HL == 0xFE00; }},
        {"invalid opcode", {0x00, 0xD3}, nullptr, "invalid opcode", 0x0151, pcstill(0x0151)},
        {"access during OAM DMA",
         {0x3E, 0xC0, 0xE0, 0x46, 0x00, 0x18, 0xFE},
         check(&S::DebugOAMDMABreak),
         "bad memory access during OAM DMA",
         0x0154,
         pcstill(0x0154)},
        {"VRAM read in mode 3",
         {0xFA, 0x00, 0x80, 0x18, 0xFB},
         check(&S::DebugVRAMbreak),
         "accessing inaccessible VRAM",
         0x0150,
         [](yub::tgb&, const trecorder::tstop& s) { return s.lcdmode == 3; }},
        {"OAM read in modes 2 and 3",
         {0xFA, 0x00, 0xFE, 0x18, 0xFB},
         check(&S::DebugVRAMbreak),
         "accessing inaccessible OAM",
         0x0150,
         [](yub::tgb&, const trecorder::tstop& s) { return s.lcdmode >= 2; }},
        {"uninitialised work RAM",
         {0x3E, 0x77, 0xFA, 0x00, 0xC1, 0x18, 0xFE},
         check(&S::DebugWRAMbreak),
         "reading uninitialized WRAM",
         0x0152,
         [](yub::tgb&, const trecorder::tstop& s) { return s.cpu.A == 0x77; },
         true},
        {"uninitialised HRAM",
         {0x3E, 0x77, 0xF0, 0x90, 0x18, 0xFE},
         check(&S::DebugWRAMbreak),
         "reading uninitialized HRAM",
         0x0152,
         [](yub::tgb&, const trecorder::tstop& s) { return s.cpu.A == 0x77; },
         true},
        {"uninitialised OAM",
         {0xFA, 0x00, 0xFE, 0x18, 0xFE},
         check(&S::DebugWRAMbreak),
         "reading uninitialized OAM",
         0x0150,
         pcstill(0x0150),
         true},
    };
    for (const tstopcase& c : cases) {
        SCOPED_TRACE(c.name);
        tmachine t;
        t.boot(c.program, c.tracking);
        if (c.setup) c.setup(t);
        bool notrun = false;
        t.frontend.onstop = [&](tdebuggercore& core, const tstopinfo&) {
            notrun = c.notrun(core.gb, t.frontend.stops.back());
            // What the programs do after their faults is no concern here.
            core.gb.attachdebugger(nullptr);
            core.run();
        };
        t.run(3);
        ASSERT_EQ(t.frontend.stops.size(), 1u);
        EXPECT_EQ(t.frontend.stops[0].info.text, c.text);
        EXPECT_EQ(t.frontend.stops[0].info.address, c.at);
        EXPECT_TRUE(notrun) << "the instruction ran before the stop";
        EXPECT_FALSE(t.core->isstopped());
    }
}

struct tquietcase {
    const char* name;
    std::vector<uint8_t> program;
    std::function<bool(const yub::tgb&)> done; // the program got where it should
};

TEST(DebuggerCore, SafeProgramsDoNotStopWithEveryCheckOn) {
    const tquietcase cases[] = {
        // di; copy the usual wait routine to 0xFF80; ld a,c0; call ff80; jr $
        {"OAM DMA from the usual routine in HRAM",
         {0xF3, 0x21, 0x80, 0xFF, 0x11, 0x70, 0x01, 0x0E, 0x08, 0x1A, 0x22,
          0x13, 0x0D, 0x20, 0xFA, 0x3E, 0xC0, 0xCD, 0x80, 0xFF, 0x18, 0xFE},
         [](const yub::tgb& gb) { return gb.cpu.PC == 0x0164 && gb.cpu.SP == 0xFFFE; }},
        // wait for line 144; xor a; ldh (40),a; jr $
        {"LCD off in vertical blank",
         {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, 0xAF, 0xE0, 0x40, 0x18, 0xFE},
         [](const yub::tgb& gb) { return !(gb.lcd.LCDC & 0x80); }},
        // ld a,1; ldh (ff),a; ei; loop: nop; jr loop. The handler's RETI reads what the dispatch pushed.
        {"RETI after an interrupt",
         {0x3E, 0x01, 0xE0, 0xFF, 0xFB, 0x00, 0x18, 0xFD},
         [](const yub::tgb& gb) { return gb.cpu.B >= 2; }},
    };
    for (const tquietcase& c : cases) {
        SCOPED_TRACE(c.name);
        tmachine t;
        t.place(0x170, {0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9}); // ldh (46),a; wait 40; ret
        t.boot(c.program, true);
        yub::enablecheck(t.core->settings, "all");
        t.core->settings.DebugSrcBrk = false; // the VBlank handler counts in B
        t.core->applyexceptionsettings();
        t.run(4);
        EXPECT_TRUE(t.frontend.stops.empty())
            << t.frontend.stops[0].info.text << " at " << t.frontend.stops[0].info.address;
        EXPECT_TRUE(c.done(t.gb));
    }
}

// The stops' addresses and reason texts, in order.
std::vector<std::pair<uint16_t, std::string>> stopsof(const trecorder& r) {
    std::vector<std::pair<uint16_t, std::string>> v;
    for (const auto& s : r.stops) v.emplace_back(s.info.address, s.info.text);
    return v;
}

// Ends the stops after n of them: the rest of the run is free.
std::function<void(tdebuggercore&, const tstopinfo&)> runafter(trecorder& r, size_t n) {
    return [&r, n](tdebuggercore& core, const tstopinfo&) {
        if (r.stops.size() >= n) core.deleteall();
        core.run();
    };
}

TEST(DebuggerCore, AConditionStopsWhenItBecomesTrue) {
    // ld a,10; loop: nop; xor k; jr loop. With k = 1, A is 0x10 at every other pass.
    for (const uint8_t k : {0x00, 0x01}) {
        tmachine t;
        t.boot({0x3E, 0x10, 0x00, 0xEE, k, 0x18, 0xFB});
        t.addbreak(0x0152, -1, "A=$10");
        t.frontend.onstop = runafter(t.frontend, 4);
        t.run(1);
        EXPECT_EQ(t.frontend.stops.size(), k ? 4u : 1u);
        for (const auto& stop : t.frontend.stops) EXPECT_EQ(stop.cpu.A, 0x10);
    }
}

TEST(DebuggerCore, AConditionWithoutOperatorStopsWhenTheValueChanges) {
    // ld hl,c000; ld (hl),0; loop: nop; inc (hl) every pass (k = 0x34) or not (k = 0x00); jr loop
    for (const uint8_t k : {0x00, 0x34}) {
        tmachine t;
        t.boot({0x21, 0x00, 0xC0, 0x36, 0x07, 0x00, k, 0x18, 0xFC});
        t.addbreak(0x0155, -1, "($C000)");
        t.frontend.onstop = runafter(t.frontend, 4);
        t.run(1);
        // The first check sees 7 where the breakpoint last saw 0.
        ASSERT_EQ(t.frontend.stops.size(), k ? 4u : 1u);
        for (size_t i = 0; i < t.frontend.stops.size(); ++i)
            EXPECT_EQ(t.frontend.stops[i].info.address, 0x0155);
    }
}

TEST(DebuggerCore, SteppingCommandsStopWhereTheyShould) {
    // 0150 call 0160; 0153 rst 08; 0154 nop; 0155 jr $
    // 0160 call 0170; 0163 nop; 0164 ret      0170 nop; 0171 ret      0008 ret
    const std::vector<uint8_t> program = {0xCD, 0x60, 0x01, 0xCF, 0x00, 0x18, 0xFE};
    const auto routines = [](tmachine& t) {
        t.place(0x160, {0xCD, 0x70, 0x01, 0x00, 0xC9});
        t.place(0x170, {0x00, 0xC9});
        t.place(0x08, {0xC9});
    };
    using command = std::function<void(tdebuggercore&)>;
    const struct {
        const char* name;
        uint16_t start;
        command step;
        uint16_t at;
        const char* text;
    } cases[] = {
        {"trace", 0x0150, [](tdebuggercore& c) { c.trace(); }, 0x0160, "tracing"},
        {"next line over a call", 0x0150, [](tdebuggercore& c) { c.nextline(); }, 0x0153, "tracing"},
        {"next line over a restart", 0x0153, [](tdebuggercore& c) { c.nextline(); }, 0x0154, "tracing"},
        {"next line elsewhere", 0x0163, [](tdebuggercore& c) { c.nextline(); }, 0x0164, "tracing"},
        {"run to cursor", 0x0150, [](tdebuggercore& c) { c.runtocursor(-1, 0x0171); }, 0x0171, "tracing"},
        {"step out of a routine that calls another", 0x0160, [](tdebuggercore& c) { c.stepout(); }, 0x0153,
         "step out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmachine t;
        routines(t);
        t.boot(program);
        t.addbreak(c.start);
        t.frontend.onstop = [&](tdebuggercore& core, const tstopinfo&) {
            if (t.frontend.stops.size() == 1) {
                core.deleteall();
                c.step(core);
            } else {
                core.run();
            }
        };
        t.run(1);
        ASSERT_EQ(t.frontend.stops.size(), 2u);
        EXPECT_EQ(t.frontend.stops[1].info.address, c.at);
        EXPECT_EQ(t.frontend.stops[1].info.text, c.text);
        // temporary breakpoints are gone after the stop
        EXPECT_TRUE(t.core->breakpoints().empty());
    }
}

TEST(DebuggerCore, AnimationStepsUntilAStopForAnotherReason) {
    tmachine t;
    t.boot({0x00, 0x00, 0x00, 0x00, 0x18, 0xFE});
    t.addbreak(0x0150);
    t.watch(0x0153, 0x0153, "x");
    t.frontend.onstop = [&](tdebuggercore& core, const tstopinfo&) {
        if (t.frontend.stops.size() == 1) return core.animate();
        core.deleteall();
        core.run();
    };
    t.run(1);
    EXPECT_EQ(t.frontend.animated, 2); // at 0151 and 0152
    EXPECT_EQ(stopsof(t.frontend),
              (std::vector<std::pair<uint16_t, std::string>>{{0x0150, "breakpoint"}, {0x0153, "access"}}));
    EXPECT_FALSE(t.core->isanimating());
}

TEST(DebuggerCore, ABankedBreakpointStopsOnlyWithItsBankMapped) {
    // ld a,3; ld (2000),a; call 4000; jr $ -- bank 3 is mapped when 4000 runs
    for (const int bank : {2, 3}) {
        tmachine t;
        t.place(2 * 0x4000, {0xC9});
        t.place(3 * 0x4000, {0xC9});
        t.boot({0x3E, 0x03, 0xEA, 0x00, 0x20, 0xCD, 0x00, 0x40, 0x18, 0xFE});
        t.addbreak(0x4000, bank);
        t.run(1);
        EXPECT_EQ(t.frontend.stops.size(), bank == 3 ? 1u : 0u) << "bank " << bank;
    }
}

TEST(DebuggerCore, TheProfilerLogsAddressesAndInBreakModeStopsAtNewOnes) {
    // loop: inc a; jr nz,loop; nop; jr $
    tmachine t;
    t.boot({0x3C, 0x20, 0xFD, 0x00, 0x18, 0xFE});
    t.core->startprofiler(false);
    t.run(1);
    EXPECT_EQ(t.core->profiler.seencount, 6u); // 0100 0101 0150 0151 0153 0154
    EXPECT_TRUE(t.frontend.stops.empty());
    t.core->profiler.breakmode = true;
    t.run(1);
    EXPECT_TRUE(t.frontend.stops.empty()) << "everything was seen";
    t.core->profiler.clear();
    t.frontend.onstop = [](tdebuggercore& core, const tstopinfo&) {
        core.stopprofiler();
        core.run();
    };
    t.run(1);
    EXPECT_EQ(stopsof(t.frontend),
              (std::vector<std::pair<uint16_t, std::string>>{{0x0154, "execution profiler"}}));
}

TEST(DebuggerCore, TheProfilerStaysInsideItsBitmapWhenTheCartridgeGrows) {
    tmachine t;
    t.boot({0x18, 0xFE});
    t.core->profiler.size(0x100, 0, 0x2000); // smaller than the cartridge now in
    t.core->profiler.breakmode = false;
    for (uint32_t a = 0; a < 0x10000; a += 0x10) t.core->profiler.test(t.gb, 7, uint16_t(a));
    EXPECT_GT(t.core->profiler.seencount, 0u);
}

TEST(DebuggerCore, DebugMessagesAreExpandedAndNeverStopTheMachine) {
    // ld a,2a; ld d,d; jr over "A is %A% %(FF44%"; ld d,d; jr over a pointer to 01A0 in bank 0; jr $
    const std::string text = "A is %A% %(FF44%";
    std::vector<uint8_t> program = {0x3E, 0x2A, 0x52, 0x18, uint8_t(4 + text.size()), 0x64, 0x64, 0x00, 0x00};
    program.insert(program.end(), text.begin(), text.end());
    for (uint8_t b : {0x52, 0x18, 0x08, 0x64, 0x64, 0x01, 0x00, 0xA0, 0x01, 0x00, 0x00, 0x18, 0xFE})
        program.push_back(b);
    tmachine t;
    t.place(0x1A0, {'h', 'i', 0x00});
    t.boot(program);
    t.core->settings.DebugMsgWindow = true;
    t.core->rebuildmaps();
    t.run(1);
    EXPECT_EQ(t.frontend.messages, (std::vector<std::string>{"A is 2A <error: no closing bracket>", "hi"}));
    EXPECT_TRUE(t.frontend.stops.empty());
    EXPECT_EQ(t.gb.cpu.PC, uint16_t(0x0150 + program.size() - 2));
}

TEST(DebuggerCore, AnInvalidOpcodeStopsOnceThoughTheCpuStaysLockedOnIt) {
    tmachine t;
    t.boot({0x00, 0xD3});
    t.run(3);
    EXPECT_EQ(stopsof(t.frontend),
              (std::vector<std::pair<uint16_t, std::string>>{{0x0151, "invalid opcode"}}));
}

// The machine state a run ends in, for comparing runs bit for bit.
std::vector<uint8_t> machinestate(yub::tgb& gb) {
    yub::cpustate c = gb.cpu;
    yub::packflags(c);
    std::vector<uint8_t> v = {c.A,
                              c.F,
                              c.B,
                              c.C,
                              c.D,
                              c.E,
                              uint8_t(c.HL),
                              uint8_t(c.HL >> 8),
                              uint8_t(c.SP),
                              uint8_t(c.SP >> 8),
                              uint8_t(c.PC),
                              uint8_t(c.PC >> 8),
                              uint8_t(c.clkopc),
                              gb.lcd.LY,
                              uint8_t(gb.lcd.STAT)};
    const uint32_t clock = gb.clock();
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(clock >> (8 * i)));
    // Cartridge RAM is left out: each cartridge fills it at random when it is made.
    for (uint32_t a = 0x8000; a < 0x10000; ++a)
        if (a < 0xA000 || a >= 0xC000) v.push_back(gb.debugread(uint16_t(a)));
    return v;
}

TEST(DebuggerCore, RunsThatStopAndResumeEndLikePlainRuns) {
    // ld hl,c000; loop: inc (hl); ldh a,(44); ld (c001),a; ld (ff80),a?; jr loop -- timed accesses
    // in the middle of instructions, where the watches stop
    const std::vector<uint8_t> program = {0x21, 0x00, 0xC0, 0x34, 0xF0, 0x44, 0xEA, 0x01, 0xC0, 0x18, 0xF8};
    tmachine plain;
    plain.boot(program);
    plain.run(5);
    const auto expected = machinestate(plain.gb);
    using setup = std::function<void(tmachine&)>;
    const struct {
        const char* name;
        setup arrange;
        bool stops;
    } cases[] = {
        {"breakpoint never reached", [](tmachine& t) { t.addbreak(0x7000); }, false},
        {"every check on",
         [](tmachine& t) {
             yub::enablecheck(t.core->settings, "all");
             t.core->applyexceptionsettings();
         },
         false},
        {"watches stopping in the middle of instructions", [](tmachine& t) { t.watch(0xC000, 0xC001, "rw"); },
         true},
        {"tracing every instruction",
         [](tmachine& t) {
             t.addbreak(0x0153);
             t.frontend.onstop = [](tdebuggercore& core, const tstopinfo&) { core.trace(); };
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmachine t;
        t.boot(program);
        c.arrange(t);
        t.run(5);
        EXPECT_TRUE(machinestate(t.gb) == expected);
        EXPECT_EQ(t.frontend.stops.empty(), !c.stops);
        if (c.stops && std::string(c.name).starts_with("watches")) {
            EXPECT_TRUE(std::any_of(t.frontend.stops.begin(), t.frontend.stops.end(),
                                    [](const auto& s) { return s.info.midinstruction; }));
        }
    }
}

} // namespace

// "Toggle breakpoint" on an ld b,b while that check is on makes it a nop where it is (the ROM image,
// work RAM); elsewhere, or with the check off, it adds and removes a plain breakpoint.
TEST(DebuggerCore, ToggleOnASourceBreakpointMakesItANop) {
    tmachine m;
    m.boot({0x40, 0x18, 0xFD}); // ld b,b; jr -3
    m.gb.wram()[0] = 0x40;
    m.core->settings.DebugSrcBrk = true;
    m.core->applyexceptionsettings();
    m.run(1);
    ASSERT_FALSE(m.frontend.stops.empty()) << "the ld b,b stops the machine";
    const auto plain = [&] {
        size_t n = 0;
        for (const yub::tbreakpoint& bp : m.core->breakpoints()) n += bp.kind == yub::kind_plain;
        return n;
    };
    struct row {
        const char* what;
        uint16_t address;
        bool check;
        bool added;
        uint8_t after;
    };
    const row rows[] = {
        {"ld b,b in ROM", 0x0150, true, false, 0x00},
        {"ld b,b in work RAM", 0xC000, true, false, 0x00},
        {"another instruction", 0x0151, true, true, 0x18},
        {"the check off", 0xC001, false, true, 0x40},
    };
    m.gb.wram()[1] = 0x40;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        m.core->settings.DebugSrcBrk = r.check;
        m.core->applyexceptionsettings();
        const size_t before = plain();
        EXPECT_EQ(m.core->togglebreakpoint(-1, r.address), r.added);
        EXPECT_EQ(plain(), before + (r.added ? 1 : 0));
        EXPECT_EQ(m.core->debugread(-1, r.address, true), r.after);
    }
    m.core->settings.DebugSrcBrk = true;
    m.core->deleteall();
    m.core->applyexceptionsettings();
    m.frontend.stops.clear();
    m.run(2);
    EXPECT_TRUE(m.frontend.stops.empty()) << "the nop no longer stops";
}

namespace {

// ld a,1; ldh (ff),a (VBlank on); ei; call wait; jr $ ... wait: jr $ at 0x0200, VBlank at 0x0040.
std::vector<uint8_t> callandwait() { return {0x3E, 0x01, 0xE0, 0xFF, 0xFB, 0xCD, 0x00, 0x02, 0x18, 0xFE}; }

} // namespace

TEST(DebuggerCore, TheCallStackFollowsCallsInterruptsAndReturns) {
    tmachine t;
    t.place(0x200, {0x18, 0xFE});
    t.boot(callandwait());
    t.core->symbols.load("00:0150 main\n00:0200 wait\n", uint32_t(t.rom.size()));
    t.core->trackcallstack(true);
    // Stopped on the CALL, before it runs: no frame yet.
    t.addbreak(0x0155);
    std::vector<std::vector<std::string>> traces;
    std::vector<size_t> depths;
    t.frontend.onstop = [&](tdebuggercore& core, const tstopinfo&) {
        depths.push_back(core.callstack().size());
        traces.push_back(core.backtrace());
        core.deleteall();
        if (traces.size() == 1) {
            core.togglebreakpoint(-1, 0x0040);
            core.run();
        } else if (traces.size() == 2) {
            core.stepout(); // out of the handler, through its reti
        } else {
            core.run();
        }
    };
    t.run(3);
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(depths, (std::vector<size_t>{0, 2, 1}));
    EXPECT_EQ(traces[0], (std::vector<std::string>{"#0 0155 (0005+main)"}));
    // In the VBlank handler, entered while wait ran, which main called.
    EXPECT_EQ(traces[1], (std::vector<std::string>{"#0 0040", "#1 0200 (wait) (interrupt 40)",
                                                   "#2 0158 (0008+main) (call to 0200 (wait) at 0155)"}));
    // Back in wait after the reti: its caller is still known.
    EXPECT_EQ(traces[2], (std::vector<std::string>{"#0 0200 (wait)",
                                                   "#1 0158 (0008+main) (call to 0200 (wait) at 0155)"}));
    // The stack view's names: a word after a CALL is a return site, the interrupted address is not.
    EXPECT_EQ(t.core->returnsite(0x0158), "return to 0158 (0008+main) after call to 0200 (wait)");
    EXPECT_EQ(t.core->returnsite(0x0200), "");
    // Off: nothing is followed and nothing is kept.
    t.core->trackcallstack(false);
    EXPECT_TRUE(t.core->callstack().empty());
    EXPECT_FALSE(t.gb.sched.debugstep);
}

// The same frames when the calls run where no breakpoint makes the machine ask: the CPU tells the
// core of them as it runs them.
TEST(DebuggerCore, TheCallStackFollowsCallsTheMachineDoesNotAskAbout) {
    tmachine t;
    t.place(0x200, {0x18, 0xFE});
    t.boot(callandwait());
    t.core->symbols.load("00:0150 main\n00:0200 wait\n", uint32_t(t.rom.size()));
    t.core->trackcallstack(true);
    t.addbreak(0x0040);
    std::vector<std::vector<std::string>> traces;
    t.frontend.onstop = [&](tdebuggercore& core, const tstopinfo&) {
        EXPECT_FALSE(core.everyinstruction) << "the machine must not ask at every instruction";
        traces.push_back(core.backtrace());
        core.deleteall();
        // Back in wait: the handler's reti (at 0x0041, where nothing asks) popped its frame.
        if (traces.size() == 1) core.togglebreakpoint(-1, 0x0200);
        core.run();
    };
    t.run(2);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], (std::vector<std::string>{"#0 0040", "#1 0200 (wait) (interrupt 40)",
                                                   "#2 0158 (0008+main) (call to 0200 (wait) at 0155)"}));
    EXPECT_EQ(traces[1], (std::vector<std::string>{"#0 0200 (wait)",
                                                   "#1 0158 (0008+main) (call to 0200 (wait) at 0155)"}));
}
