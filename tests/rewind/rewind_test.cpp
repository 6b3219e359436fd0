// Going back on the history, through the situations the state round trips use: rewinding N frames
// gives the machine that was there N frames earlier, and a step back in the debugger the machine
// one check earlier, both bit for bit (the whole state as a state file holds it, and the picture).
#include "batteryfixture.h"
#include "debugger/debugedit.h"
#include "driver/movie.h"
#include "rewind/rewinder.h"
#include "situations.h"
#include "tempdir.h"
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

    // Every frame a snapshot, and every third (the frames between replayed).
    for (int interval : {1, 3}) {
        SCOPED_TRACE(interval);
        thistoryrun r(rom, interval, s.model);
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
}

INSTANTIATE_TEST_SUITE_P(Situations, Rewind, ::testing::ValuesIn(situations),
                         [](const auto& info) { return testname(info.param.name); });

} // namespace

namespace {

// A byte written through the debugger at a stop: the recorded frames no longer lead to this
// machine, so there is nothing to go back to until new frames are recorded.
TEST(RewindCuts, AnEditInTheDebuggerCutsTheHistory) {
    const auto rom = romfor(situations[0]);
    thistoryrun r(rom);
    r.frames(30);
    int stops = 0;
    bool wentback = true, laterback = false;
    r.front.onstop = [&](tdebuggercore& c, const tstopinfo&) {
        ++stops;
        if (stops == 1) {
            yub::tdebugedit(c).debugwrite(0xC123, 0x55);
            return c.trace();
        }
        if (stops == 2) {
            wentback = c.reverse(yub::reverse_step);
            return c.run();
        }
        if (stops == 3 && (laterback = c.reverse(yub::reverse_framestart))) return;
        c.run();
    };
    r.core.breaknext(yub::reason_tracing);
    r.frames(1);
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(wentback);
    EXPECT_EQ(r.gb.debugread(0xC123), 0x55);
    r.frames(3);
    r.core.breaknext(yub::reason_tracing);
    r.frames(2);
    EXPECT_TRUE(laterback) << "frames recorded after the edit";
    // A stop with no edit keeps it.
    EXPECT_GT(r.rewinder.reach(), 0);
}

// Starts recording a movie of buttons that change from frame to frame.
void recordmovie(thistoryrun& r, const std::filesystem::path& file) {
    r.gb.startmovie(yub::tdemo::record(file));
    r.input = [](tmachinerun& m) { m.gb.keyevent(0, m.frame % 8, m.frame % 3 == 0); };
}

// Recording a movie: going back cuts the movie at the frame gone back to, and recording goes on
// from there.
TEST(RewindCuts, RewindingWhileRecordingAMovieCutsItThere) {
    yubtest::ttempdir dir;
    const auto file = dir.path / "run.dmo";
    const auto rom = romfor(situations[0]);
    thistoryrun r(rom);
    recordmovie(r, file);
    r.frames(60);
    const auto whole = yubtest::readbytes(file);
    ASSERT_GE(whole.size(), 55u);
    ASSERT_EQ(r.rewinder.rewind(20), 20);
    const auto cut = yubtest::readbytes(file);
    EXPECT_EQ(cut.size(), whole.size() - 20);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    r.frames(10);
    const auto after = yubtest::readbytes(file);
    EXPECT_EQ(after.size(), cut.size() + 10);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), after.begin()));
}

// Playing a movie: gone back, the movie is read on from the frame gone back to, so the run ends as
// the one that never went back.
TEST(RewindCuts, AMoviePlayedBackAcrossARewindEndsAsTheUnbrokenPlay) {
    yubtest::ttempdir dir;
    const auto file = dir.path / "run.dmo";
    const auto rom = romfor(situations[0]);
    {
        thistoryrun rec(rom);
        recordmovie(rec, file);
        rec.frames(80);
    }
    thistoryrun straight(rom), back(rom);
    straight.gb.startmovie(yub::tdemo::play(file));
    back.gb.startmovie(yub::tdemo::play(file));
    straight.frames(70);
    back.frames(70);
    ASSERT_EQ(back.rewinder.rewind(25), 25);
    back.frames(25);
    EXPECT_EQ(registers(back.gb), registers(straight.gb));
    EXPECT_TRUE(back.memory() == straight.memory());
    EXPECT_TRUE(back.save() == straight.save()) << differences(back.save(), straight.save());
}

} // namespace
