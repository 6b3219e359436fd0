// A state saved at frame k and loaded into a fresh program runs on exactly as the program that
// never stopped: the same registers, memory, pictures and sound up to frame N. Each situation is a
// small program, saved at the first frame end where the situation holds.
#include "cart/mbc3timer.h"
#include "situations.h"

namespace {

using namespace yubtest;
using yub::tgb;

class StateRoundTrip : public ::testing::TestWithParam<tsituation> {};

TEST_P(StateRoundTrip, SavedAtFrameKAndLoadedIntoAFreshProgramRunsOnAsTheUnbrokenRun) {
    const tsituation& s = GetParam();
    const auto rom = romfor(s);
    const int n = s.frames;

    tmachinerun straight(rom, s.model);
    straight.input = s.input;
    straight.run(n);
    straight.finish();

    tmachinerun saver(rom, s.model);
    saver.input = s.input;
    int k = 0;
    while (k < n - 10 && !(k >= 20 && s.holds(saver.gb))) saver.run(1), ++k;
    ASSERT_TRUE(s.holds(saver.gb)) << "the situation never came up";
    const std::vector<uint8_t> state = saver.save();
    const std::vector<uint8_t> samplesbefore = saver.out->samples;

    tmachinerun loaded(rom, s.model);
    loaded.input = s.input;
    loaded.frame = k;
    try {
        ASSERT_EQ(loaded.load(state).result, 0);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ASSERT_TRUE(s.holds(loaded.gb));
    loaded.run(n - k);
    loaded.finish();

    EXPECT_EQ(registers(loaded.gb), registers(straight.gb));
    EXPECT_TRUE(loaded.memory() == straight.memory());
    ASSERT_EQ(loaded.framehashes.size(), size_t(n - k));
    for (int f = k; f < n; ++f)
        EXPECT_EQ(loaded.framehashes[size_t(f - k)], straight.framehashes[size_t(f)]) << f;
    const auto& a = straight.out->samples;
    const auto& b = loaded.out->samples;
    ASSERT_LE(b.size(), a.size());
    EXPECT_GT(b.size(), 0u);
    const auto mismatch = std::mismatch(b.begin(), b.end(), a.end() - std::ptrdiff_t(b.size()));
    EXPECT_TRUE(mismatch.first == b.end())
        << "the sound differs from sample " << (mismatch.first - b.begin()) / 4 << " of " << b.size() / 4;
    // The loaded program starts where the saver left off: together they make the unbroken stream.
    EXPECT_EQ(samplesbefore.size() + b.size() <= a.size() + size_t(2 * 4 * 512), true);
    if (auto* clock = dynamic_cast<yub::tcartmbc3timer*>(straight.gb.cart())) {
        auto* other = dynamic_cast<yub::tcartmbc3timer*>(loaded.gb.cart());
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->regs, clock->regs);
        EXPECT_EQ(other->subsecond, clock->subsecond);
        EXPECT_GT(clock->regs[0], 1u); // the clock did run across the save
    }
}

INSTANTIATE_TEST_SUITE_P(Situations, StateRoundTrip, ::testing::ValuesIn(situations),
                         [](const auto& info) { return testname(info.param.name); });

// Saving does not disturb the program that saves: it runs on as if nothing happened, down to the
// machine's random source.
TEST(StateSaving, LeavesTheRunningProgramAsItWas) {
    for (const char* name : {"HALT", "an instruction suspended between its read and its write", "OAM DMA",
                             "a timer about to overflow", "MBC3 with its clock"}) {
        const auto& s = *std::find_if(std::begin(situations), std::end(situations),
                                      [&](const tsituation& t) { return std::string(t.name) == name; });
        const auto rom = romfor(s);
        tmachinerun plain(rom), saving(rom);
        plain.run(60);
        for (int i = 0; i < 60; ++i) saving.run(1), saving.save();
        plain.finish();
        saving.finish();
        EXPECT_EQ(registers(saving.gb), registers(plain.gb)) << name;
        EXPECT_EQ(saving.framehashes, plain.framehashes) << name;
        EXPECT_TRUE(saving.memory() == plain.memory()) << name;
        EXPECT_TRUE(saving.out->samples == plain.out->samples) << name;
        EXPECT_EQ(saving.gb.random(1u << 30), plain.gb.random(1u << 30)) << name;
    }
}

} // namespace
