// The history's store: snapshots come back as they went in, whatever their sizes and however far
// they are from their key; the budget drops the oldest group first; a frame begun again forgets
// what came after it.
#include "rewind/history.h"
#include <gtest/gtest.h>
#include <random>

namespace {

using yub::thistory;
using yub::thistorylimits;

// A machine-like image: mostly the same from one frame to the next, a few bytes moving.
std::vector<uint8_t> image(int frame, size_t size = 20000) {
    std::vector<uint8_t> v(size);
    std::mt19937 base(7);
    for (auto& b : v) b = uint8_t(base());
    std::mt19937 moving{uint32_t(frame)};
    for (int i = 0; i < 50; ++i) v[moving() % size] = uint8_t(frame);
    return v;
}

void record(thistory& h, int from, int to, size_t size = 20000) {
    for (int f = from; f < to; ++f) {
        if (h.beginframe(f)) h.addsnapshot(image(f, size));
        h.setinput({uint8_t(f), 0, 0, 0, uint8_t(f >> 8), 0, 0, 0, 0, 0, 0, 0});
    }
}

TEST(History, GivesBackEverySnapshotAndInputAsTheyWere) {
    thistory h({1, size_t(64) << 20, 8});
    record(h, 0, 30);
    ASSERT_EQ(h.snapshots(), 30u);
    for (size_t i = 0; i < h.snapshots(); ++i) {
        EXPECT_EQ(h.snapshotframe(i), int64_t(i));
        EXPECT_EQ(h.snapshot(i), image(int(i))) << i;
    }
    EXPECT_EQ(h.firstframe(), 0);
    EXPECT_EQ(h.lastframe(), 29);
    EXPECT_EQ(h.input(17)[0], 17);
    // Read out of order: each difference against its own group's key.
    EXPECT_EQ(h.snapshot(3), image(3));
    EXPECT_EQ(h.snapshot(25), image(25));
    EXPECT_EQ(h.snapshot(9), image(9));
}

TEST(History, SnapshotsOfOtherSizesThanTheirKey) {
    thistory h({1, size_t(64) << 20, 4});
    for (int f = 0; f < 8; ++f) {
        ASSERT_TRUE(h.beginframe(f));
        h.addsnapshot(image(f, size_t(1000 + 300 * (f % 3))));
    }
    for (int f = 0; f < 8; ++f) EXPECT_EQ(h.snapshot(size_t(f)), image(f, size_t(1000 + 300 * (f % 3)))) << f;
}

TEST(History, TakesASnapshotEveryIntervalFrames) {
    thistory h({5, size_t(64) << 20, 8});
    record(h, 100, 121);
    ASSERT_EQ(h.snapshots(), 5u);
    EXPECT_EQ(h.snapshotframe(1), 105);
    EXPECT_EQ(h.snapshotbefore(119), 3u);
    EXPECT_EQ(h.snapshotbefore(99), h.snapshots()) << "nothing before the history";
    EXPECT_EQ(h.lastframe(), 120);
}

TEST(History, StaysInItsBudgetByDroppingTheOldestGroups) {
    // Incompressible snapshots: each costs its size.
    const size_t size = 10000, budget = size_t(2) << 20;
    thistory h({1, budget, 4});
    std::mt19937 noise(1);
    for (int f = 0; f < 600; ++f) {
        std::vector<uint8_t> v(size);
        for (auto& b : v) b = uint8_t(noise());
        h.beginframe(f);
        h.addsnapshot(v);
        EXPECT_LE(h.bytes(), budget) << f;
    }
    EXPECT_GT(h.snapshots(), 100u) << "the budget holds what it can";
    EXPECT_LT(h.snapshots(), 600u) << "and no more";
    EXPECT_EQ(h.lastframe(), 599);
    EXPECT_EQ(h.firstframe(), h.snapshotframe(0)) << "no input is kept without a snapshot before it";
    EXPECT_EQ((h.snapshotframe(0) % 4), 0) << "a whole group went, key first";
}

TEST(History, AFrameBegunAgainForgetsWhatCameAfter) {
    thistory h({1, size_t(64) << 20, 8});
    record(h, 0, 20);
    // Frame 12 again, with another machine: 12 and what follows are the new ones.
    ASSERT_TRUE(h.beginframe(12));
    h.addsnapshot(image(1000));
    EXPECT_EQ(h.lastframe(), 12);
    EXPECT_EQ(h.snapshots(), 13u);
    EXPECT_EQ(h.snapshot(12), image(1000));
    EXPECT_EQ(h.snapshot(11), image(11));
    record(h, 13, 16);
    EXPECT_EQ(h.snapshot(15), image(15));
    // A gap starts afresh.
    record(h, 40, 42);
    EXPECT_EQ(h.firstframe(), 40);
    EXPECT_EQ(h.snapshots(), 2u);
    EXPECT_EQ(h.snapshot(1), image(41));
}

TEST(History, ASixtySecondPlayOfSmallChangesFitsTheDefaultBudget) {
    thistory h;
    record(h, 0, 3600, 60000);
    EXPECT_EQ(h.firstframe(), 0) << "nothing dropped";
    EXPECT_LT(h.bytes(), h.limits().budget);
}

} // namespace
