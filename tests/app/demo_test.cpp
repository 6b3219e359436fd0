// The demo built from demo.asm, run on the machine: the image the desktop program embeds is the one
// yub-asm wrote, and it draws its texts, moves its sprite with the direction keys, names the keys
// held and plays its tune.
#include "app/demo/demorom.h"
#include "cart/romload.h"
#include "core/gb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Plays the embedded demo image on an emulated machine and judges it by reading memory: the tile
// map for text, the first sprite's entry for its position, the sound registers for the tune. The
// tests that play it each build their own demomachine, so they start from power on with no key
// held. A key event shows in memory once frames have run, so their checks follow a call of frames.
constexpr int right = 0, up = 2, buttona = 4;

struct demomachine {
    yub::tgb gb;

    demomachine() {
        const auto image = yub::demorom();
        std::string messages;
        auto cart = yub::loadromimage(image.data(), image.size(), messages);
        EXPECT_EQ(messages, "") << "a header the boot program accepts";
        cart->init();
        gb.attachcart(std::move(cart));
        gb.poweron();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) gb.runframe();
    }
    // Map bytes read directly as text because the demo's tile numbers are character codes: "Y" is
    // 0x59, and its tile lies at 0x8000 + 0x59 * 16 = 0x8590.
    std::string text(uint16_t at, size_t length) {
        std::string t;
        for (size_t i = 0; i < length; ++i) t += char(gb.debugread(uint16_t(at + i)));
        return t;
    }
    uint8_t spritey() { return gb.debugread(0xFE00); }
    uint8_t spritex() { return gb.debugread(0xFE01); }
};

TEST(demo, EmbeddedImageIsTheOneBuiltFromTheSource) {
    std::ifstream in(YUB_DEMO_ROM, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    const auto image = yub::demorom();
    // std::equal takes its length from the image alone, so the sizes must agree before it runs.
    ASSERT_EQ(file.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST(demo, ShowsItsTitleTheKeysAndWhereToOpenAROM) {
    demomachine m;
    m.frames(30);
    // A map row is 32 bytes: 0x9826 is 0x9800 + 1 * 32 + 6, so row 1, column 6.
    EXPECT_EQ(m.text(0x9826, 8), "YUB DEMO");
    EXPECT_EQ(m.text(0x9881, 15), "KEY S: BUTTON A");
    EXPECT_EQ(m.text(0x9A01, 12), "RIGHT CLICK:");
    EXPECT_EQ(m.text(0x9A21, 10), "OPEN A ROM");
    EXPECT_EQ(m.gb.debugread(0xFF40) & 0x83, 0x83) << "LCD, background and sprites on";
    // The letters' tiles hold the font: "Y" is not blank.
    int set = 0;
    for (uint16_t a = 0x8590; a < 0x85A0; ++a) set += m.gb.debugread(a) != 0;
    EXPECT_GT(set, 4);
}

TEST(demo, DirectionKeysMoveTheSpriteAndHeldKeysAreNamed) {
    demomachine m;
    m.frames(10);
    const uint8_t x = m.spritex(), y = m.spritey();
    EXPECT_EQ(m.text(0x9941, 5), "     ");
    m.gb.keyevent(0, right, true);
    m.gb.keyevent(0, up, true);
    m.frames(10);
    // At most one pixel a frame over ten frames, with two frames of slack.
    EXPECT_GE(m.spritex(), x + 8);
    EXPECT_LE(m.spritex(), x + 10);
    EXPECT_LE(m.spritey(), y - 8);
    EXPECT_EQ(m.text(0x9941, 5), "RIGHT");
    EXPECT_EQ(m.text(0x994C, 2), "UP");
    EXPECT_EQ(m.text(0x994F, 4), "    ") << "down is not held";
    m.gb.keyevent(0, right, false);
    m.gb.keyevent(0, up, false);
    m.frames(3);
    const uint8_t stopped = m.spritex();
    m.frames(5);
    EXPECT_EQ(m.spritex(), stopped);
    EXPECT_EQ(m.text(0x9941, 5), "     ");
}

TEST(demo, PlaysItsTuneAndButtonAPlaysItAgain) {
    demomachine m;
    m.frames(5);
    EXPECT_EQ(m.gb.debugread(0xFF26) & 0x81, 0x81) << "sound on, channel 1 playing";
    // Start volume 15, falling, envelope pace 3.
    EXPECT_EQ(m.gb.debugread(0xFF12), 0xF3);
    m.frames(80); // the tune is over: the channel is off
    EXPECT_EQ(m.gb.debugread(0xFF26) & 0x01, 0x00);
    m.gb.keyevent(0, buttona, true);
    m.frames(3);
    EXPECT_EQ(m.gb.debugread(0xFF26) & 0x01, 0x01);
    EXPECT_EQ(m.text(0x9961, 1), "A");
}

} // namespace
