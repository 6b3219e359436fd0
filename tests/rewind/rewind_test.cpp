// Going back on the history, through the situations the state round trips use: rewinding N frames
// gives the machine that was there N frames earlier, and a step back in the debugger the machine
// one check earlier, both bit for bit (the whole state as a state file holds it, and the picture).
#include "rewind/rewinder.h"
#include "situations.h"
#include <gtest/gtest.h>

namespace {

using namespace yubtest;
using yub::tdebuggercore;
using yub::tstopinfo;

class tscriptfront : public yub::tdebugfrontend {
  public:
    std::function<void(tdebuggercore&, const tstopinfo&)> onstop;
    void stopped(tdebuggercore& core, const tstopinfo& stop) override {
        if (onstop) onstop(core, stop);
    }
};

// A program with its history, run frame by frame as the programs run it.
struct thistoryrun : tmachinerun {
    tdebuggercore core{gb};
    yub::trewinder rewinder{gb};
    tscriptfront front;

    explicit thistoryrun(const std::vector<uint8_t>& rom, int interval = 1, int model = 3)
        : tmachinerun(rom, model) {
        rewinder.history.setlimits({interval, size_t(64) << 20});
        rewinder.runframe = [this] { frameonly(); };
        core.frontend = &front;
        rewinder.attachdebugger(&core);
    }
    void frameonly() {
        gb.runframe();
        draw.present();
        sound.frametick();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            rewinder.beginframe();
            if (input) input(*this);
            rewinder.frameinput();
            gb.runframe();
            if (rewinder.afterframe()) {
                frame = int(rewinder.frame());
                continue;
            }
            draw.present();
            sound.frametick();
            ++frame;
        }
    }
    std::vector<uint8_t> picture() { return yub::capturesurface(output).rgb; }
    // The state without the sound unit's own chunks, for the middle of a frame: there the unit
    // has worked its channels out only up to the last access or frame end, and which that was
    // depends on the way there (a replay has other frame ends than the first run). What a
    // program reads of the sound (its registers and wave RAM) stays in: it is in the machine's
    // chunks and in memory().
    std::vector<uint8_t> midframesave() {
        yub::tchunkbuffer own;
        sound.enumstate(own);
        std::vector<std::string> names;
        for (const auto& c : yub::splitchunks(own.bytes.data(), own.bytes.size())) names.emplace_back(c.name);
        const auto whole = save();
        yub::tchunkbuffer kept;
        for (const auto& c : yub::splitchunks(whole.data(), whole.size()))
            if (std::find(names.begin(), names.end(), c.name) == names.end())
                kept.writechunk(std::string(c.name), c.data, c.size);
        const auto m = memory();
        kept.writechunk("memory", m.data(), m.size());
        return std::move(kept.bytes);
    }
};

// The chunks in which two states differ, for the message of a failed comparison.
std::string differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto ca = yub::splitchunks(a.data(), a.size()), cb = yub::splitchunks(b.data(), b.size());
    std::string out;
    for (size_t i = 0; i < std::min(ca.size(), cb.size()); ++i)
        if (ca[i].name != cb[i].name || ca[i].size != cb[i].size ||
            !std::equal(ca[i].data, ca[i].data + ca[i].size, cb[i].data)) {
            out += std::string(ca[i].name);
            for (size_t j = 0; j < std::min(ca[i].size, cb[i].size); ++j)
                if (ca[i].data[j] != cb[i].data[j]) {
                    char at[48];
                    std::snprintf(at, sizeof at, "[%zu: %u/%u]", j, ca[i].data[j], cb[i].data[j]);
                    out += at;
                    break;
                }
            out += " ";
        }
    if (ca.size() != cb.size()) out += "(chunk counts differ)";
    return out;
}

// The frame where the situation holds, as the round trips find it.
int situationframe(const tsituation& s, const std::vector<uint8_t>& rom) {
    thistoryrun r(rom, 1, s.model);
    r.input = s.input;
    int k = 0;
    while (k < s.frames - 10 && !(k >= 20 && s.holds(r.gb))) r.frames(1), ++k;
    return s.holds(r.gb) ? k : -1;
}

class Rewind : public ::testing::TestWithParam<tsituation> {};

TEST_P(Rewind, NFramesBackIsTheMachineNFramesEarlier) {
    const tsituation& s = GetParam();
    const auto rom = romfor(s);
    const int k = situationframe(s, rom);
    ASSERT_GE(k, 0) << "the situation never came up";

    // The history left off: keeping one must not change the machine either.
    thistoryrun straight(rom, 1, s.model);
    straight.rewinder.setenabled(false);
    straight.input = s.input;
    straight.frames(k);
    const auto want = straight.save();
    const auto picture = straight.picture();

    for (int interval : {1, 4}) {
        thistoryrun r(rom, interval, s.model);
        r.input = s.input;
        r.frames(k + 13);
        ASSERT_EQ(r.rewinder.rewind(13), 13) << interval;
        EXPECT_TRUE(s.holds(r.gb)) << interval;
        const auto got = r.save();
        EXPECT_TRUE(got == want) << "interval " << interval << ": " << differences(got, want);
        EXPECT_TRUE(r.picture() == picture) << interval;
        // And it plays on as the machine that never went back.
        thistoryrun on(rom, 1, s.model);
        on.input = s.input;
        on.frames(k + 20);
        r.frames(20);
        EXPECT_EQ(registers(r.gb), registers(on.gb)) << interval;
        EXPECT_TRUE(r.memory() == on.memory()) << interval;
        EXPECT_TRUE(r.picture() == on.picture()) << interval;
    }
}

// Steps through the start of frame k with the debugger, keeping the machine at each stop, then goes
// back: each step back must meet the machine kept one stop earlier; back to frame start the first
// stop of the frame, and one more step back the last stop of the frame before (kept by a second run
// that stepped through all of that frame).
TEST_P(Rewind, StepBackIsTheMachineOneCheckEarlier) {
    const tsituation& s = GetParam();
    const auto rom = romfor(s);
    const int k = situationframe(s, rom);
    ASSERT_GE(k, 1) << "the situation never came up";

    std::vector<uint8_t> lastofbefore;
    {
        thistoryrun before(rom, 1, s.model);
        before.input = s.input;
        before.frames(k - 1);
        before.front.onstop = [&](tdebuggercore& c, const tstopinfo&) {
            lastofbefore = before.midframesave();
            c.trace();
        };
        before.core.breaknext(yub::reason_tracing);
        before.frames(1);
        ASSERT_FALSE(lastofbefore.empty());
    }

    thistoryrun r(rom, 1, s.model);
    r.input = s.input;
    r.frames(k);
    constexpr int steps = 30;
    std::vector<std::vector<uint8_t>> kept;
    std::string firstregisters;
    std::vector<uint8_t> firstmemory;
    int phase = 0;
    std::vector<std::string> faults;
    const auto expect = [&](const std::vector<uint8_t>& want, const char* what) {
        const auto got = r.midframesave();
        if (got != want) faults.push_back(std::string(what) + ": " + differences(got, want));
    };
    r.front.onstop = [&](tdebuggercore& c, const tstopinfo& stop) {
        switch (phase) {
            case 0:
                if (kept.empty()) firstregisters = registers(r.gb), firstmemory = r.memory();
                kept.push_back(r.midframesave());
                if (int(kept.size()) <= steps) return c.trace();
                phase = 1;
                ASSERT_TRUE(c.reverse(yub::reverse_step));
                return;
            case 1:
                EXPECT_EQ(stop.reason, yub::reason_stepback);
                expect(kept[steps - 1], "the first step back");
                phase = 2;
                c.reverse(yub::reverse_step);
                return;
            case 2:
                expect(kept[steps - 2], "the second step back");
                phase = 3;
                c.reverse(yub::reverse_framestart);
                return;
            case 3:
                EXPECT_EQ(stop.reason, yub::reason_framestart);
                expect(kept[0], "back to frame start");
                phase = 4;
                c.reverse(yub::reverse_step);
                return;
            case 4:
                expect(lastofbefore, "the step back into the frame before");
                phase = 5;
                c.trace();
                return;
            case 5:
                // Stepped into the frame rather than run into it: what is left of the last piece
                // of CPU time given differs, the machine does not.
                if (registers(r.gb) != firstregisters || r.memory() != firstmemory)
                    faults.push_back("the step forward again: " + registers(r.gb));
                phase = 6;
                c.run();
                return;
            default: ADD_FAILURE() << "a stop after the run went on";
        }
    };
    r.core.breaknext(yub::reason_tracing);
    for (int i = 0; i < 4 && phase < 6; ++i) r.frames(1);
    EXPECT_EQ(phase, 6);
    for (const auto& f : faults) ADD_FAILURE() << f;

    // The machine played on from there as the one that never went back.
    r.front.onstop = {};
    r.frames(10);
    thistoryrun on(rom, 1, s.model);
    on.input = s.input;
    on.frames(r.frame);
    EXPECT_EQ(registers(r.gb), registers(on.gb));
    EXPECT_TRUE(r.memory() == on.memory());
}

INSTANTIATE_TEST_SUITE_P(Situations, Rewind, ::testing::ValuesIn(situations),
                         [](const auto& info) { return testname(info.param.name); });

} // namespace
