// The SDL controller source without real hardware: no controller at all, and SDL's virtual joystick
// standing in for one that is plugged in, read and unplugged.
#include "driver/sdljoy.h"
#include "driverfixture.h"
#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

using namespace yub;
using namespace yubtest;

namespace {

// Gives the tests an SDL joystick subsystem and a clock they move by hand. The controllers from
// make() are handed this clock and the shared throttle.
struct SdlJoy : ::testing::Test {
    fakeclock clock;
    tjoythrottle shared;
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }
    std::unique_ptr<tjoybase> make(int n) { return sdljoyfactory()(n, shared, clock); }
};

TEST_F(SdlJoy, MissingControllerReadsReleasedWithoutError) {
    const int present = sdljoycount();
    // Indexes start at 0, so the count itself is the first one without a controller; the others
    // lie further above and below the range.
    for (int n : {present, present + 3, -1}) {
        auto c = make(n);
        ASSERT_TRUE(c);
        c->poll();
        EXPECT_EQ(c->count(), 48);
        for (int i = 0; i < 48; ++i) EXPECT_EQ(c->state(i), 0);
        EXPECT_FALSE(dynamic_cast<tjoycontroller&>(*c).present());
    }
}

TEST_F(SdlJoy, VirtualJoystickInputsAndUnplugging) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 12, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The test's own handle, through which it sets the virtual inputs that the controller then
    // reads.
    SDL_Joystick* v = SDL_JoystickOpen(index);
    ASSERT_TRUE(v);
    auto c = make(index);
    auto& ctl = dynamic_cast<tjoycontroller&>(*c);
    ASSERT_TRUE(ctl.present());
    EXPECT_EQ(sdljoyname(index).empty(), false);

    SDL_JoystickSetVirtualAxis(v, 0, -32768); // X low
    SDL_JoystickSetVirtualAxis(v, 3, 32767);  // R high
    SDL_JoystickSetVirtualAxis(v, 5, 0);      // V centred
    SDL_JoystickSetVirtualButton(v, 2, 1);    // button 3
    SDL_JoystickSetVirtualHat(v, 0, SDL_HAT_RIGHTUP);
    c->poll();
    // Axes give two inputs, low then high, so axis 3 high is 3 * 2 + 1 = 7. Buttons start at 8,
    // which puts index 2 at 10. The diagonal hat sets both 40 and 41.
    const std::set<int> expected = {0, 7, 10, 40, 41};
    for (int i = 0; i < 48; ++i) EXPECT_EQ(c->state(i), expected.count(i) ? 1 : 0) << i;
    EXPECT_TRUE(ctl.throttled());

    // A change seen after the first reading ends throttling.
    SDL_JoystickSetVirtualButton(v, 2, 0);
    // The controller is still throttled, so time has to pass before the next poll can see the
    // change.
    clock.t += 0.3L;
    c->poll();
    EXPECT_EQ(c->state(10), 0);
    EXPECT_FALSE(ctl.throttled());

    SDL_JoystickClose(v);
    SDL_JoystickDetachVirtual(index);
    c->poll();
    EXPECT_FALSE(ctl.present());
    // Axis 0 was never centred again, so this 0 comes from the unplugging.
    EXPECT_EQ(c->state(0), 0);
}

TEST_F(SdlJoy, DriverTakesControllersFromTheFactory) {
    fakedriver d;
    d.loop.controllerfactory = sdljoyfactory();
    d.loop.settings.keys.joysticknum[0] = 1;
    // A missing controller still gets an object, which reads as released; the slot left unset gets
    // none.
    d.loop.settings.keys.joysticknum[1] = 9; // no such controller
    d.loop.setupinput();
    EXPECT_TRUE(d.loop.input().controllers[0]);
    EXPECT_TRUE(d.loop.input().controllers[1]);
    EXPECT_FALSE(d.loop.input().controllers[2]);
    d.loop.pollinput();
    EXPECT_EQ(d.loop.machine().joypad.keystate[1], 0);
}

} // namespace
