// The Super Game Boy in the desktop program's driver: the SGB's own border becomes the picture
// around the game, screenshots take it when asked, and the border follows the settings.
#include "driverfixture.h"
#include "video/screenshot.h"
#include <cstring>
#include <gtest/gtest.h>

using namespace yub;
using namespace yubtest;

namespace {

TEST(SgbDriver, TheProgramsBorderSurroundsTheGameInTheWindowAndInScreenshots) {
    fakedriver d(false);
    // The system mode is held in both the core and the cart settings, and both are set before the
    // ROM is loaded.
    d.loop.settings.core.SystemMode = d.loop.settings.cart.SystemMode = 2; // "Super Gameboy"
    d.loop.settings.ScrnshotSgbBorder = true;
    ASSERT_TRUE(d.loop.loadrom(SGB_BORDER_ROM, true));
    // Gives the program time to send its border.
    d.runon(40);
    ASSERT_TRUE(d.loop.machine().model.sgbmode);
    ASSERT_TRUE(d.loop.border());
    EXPECT_EQ(d.loop.screenwidth(), 256);
    EXPECT_EQ(d.loop.screenheight(), 224);
    EXPECT_EQ(d.loop.border()->at(0, 0), 0xFF0000u) << "the border the program sent";
    trgbimage shot;
    ASSERT_TRUE(d.loop.capturepicture(shot));
    ASSERT_EQ(shot.width, 256);
    ASSERT_EQ(shot.height, 224);
    const auto rgb = [&](int x, int y) {
        // Three bytes per pixel, red first, packed as 0xRRGGBB to match the border's own values.
        const uint8_t* p = &shot.rgb[size_t((y * shot.width + x) * 3)];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(rgb(0, 0), 0xFF0000u);
    // The game area starts at (256 - 160) / 2 = 48 and (224 - 144) / 2 = 40, so (50, 42) lies
    // inside it and a blue pixel there must come from the border.
    EXPECT_EQ(rgb(50, 42), 0x0000FFu) << "the border's pixel over the game";
    EXPECT_EQ(rgb(128, 112), 0x00FF00u) << "the game in its SGB colour";
    // Affects captures alone: the next one is 160 wide without settings being applied.
    d.loop.settings.ScrnshotSgbBorder = false;
    ASSERT_TRUE(d.loop.capturepicture(shot));
    EXPECT_EQ(shot.width, 160);

    d.loop.settings.Border = 0;
    d.loop.applysettings(false);
    d.runon(1);
    EXPECT_FALSE(d.loop.border());
    EXPECT_EQ(d.loop.screenwidth(), 160);
    d.loop.settings.Border = 1;
    d.loop.applysettings(false);
    d.runon(1);
    EXPECT_EQ(d.loop.screenwidth(), 256);
    // The border is back without the ROM being reloaded, so switching it off did not discard what
    // the program had sent.
    EXPECT_EQ(d.loop.border()->at(0, 0), 0xFF0000u);
}

} // namespace
