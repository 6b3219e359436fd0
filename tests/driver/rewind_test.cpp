// The main loop's history: the rewind key held runs the game back; what cuts the history; linked
// play keeps none and says so.
#include "cheats/cheatcodes.h"
#include "driverfixture.h"
#include "link/gblinkbase.h"
#include <gtest/gtest.h>

namespace {

using yubtest::fakedriver;

TEST(DriverHistory, TheRewindKeyHeldGoesBackAFrameAFrame) {
    fakedriver d;
    d.runon(100);
    const int64_t at = d.loop.rewinder().frame();
    d.loop.keydown(d.loop.settings.RewindKey);
    EXPECT_TRUE(d.loop.rewinding());
    d.runon(30);
    EXPECT_EQ(d.loop.rewinder().frame(), at - 30);
    d.loop.keyup(d.loop.settings.RewindKey);
    d.runon(10);
    EXPECT_EQ(d.loop.rewinder().frame(), at - 20);
    // Switched off, the key does nothing.
    d.loop.settings.Rewind = false;
    d.loop.applysettings(false);
    d.loop.keydown(d.loop.settings.RewindKey);
    EXPECT_FALSE(d.loop.rewinding());
}

TEST(DriverHistory, AResetAStateOrACheatChangeCutsIt) {
    fakedriver d;
    auto& history = d.loop.rewinder();
    d.runon(40);
    EXPECT_GE(history.reach(), 32);
    d.loop.resetgb(true, false);
    EXPECT_EQ(history.reach(), 0);
    d.runon(40);
    yub::tcheat c;
    static_cast<yub::tcheatcode&>(c) = *yub::decodecode("010100C0");
    c.enabled = true;
    ASSERT_EQ(d.loop.cheats().add(c), "");
    d.runon(3);
    EXPECT_LE(history.reach(), 3);
    d.runon(20);
    EXPECT_GE(history.reach(), 16) << "the cheats stayed as they were";
}

struct tconnected : yub::tgblinkbase {
    bool connected() override { return true; }
};

TEST(DriverHistory, LinkedPlayKeepsNoneAndSaysSo) {
    fakedriver d;
    d.runon(20);
    tconnected cable;
    yub::tgblinkbase* was = d.loop.machine().link;
    d.loop.machine().attachlink(&cable);
    d.runon(1);
    EXPECT_TRUE(d.loop.rewinder().blocked());
    EXPECT_NE(d.loop.caption().find("linked play cannot rewind"), std::string::npos) << d.loop.caption();
    d.runon(10);
    EXPECT_EQ(d.loop.rewinder().reach(), 0);
    const int64_t at = d.loop.rewinder().frame();
    d.loop.keydown(d.loop.settings.RewindKey);
    d.runon(5);
    d.loop.keyup(d.loop.settings.RewindKey);
    EXPECT_EQ(d.loop.rewinder().frame(), at + 5) << "the game ran on";
    d.loop.machine().attachlink(was);
    d.runon(10);
    EXPECT_FALSE(d.loop.rewinder().blocked());
    EXPECT_GE(d.loop.rewinder().reach(), 8);
}

} // namespace
