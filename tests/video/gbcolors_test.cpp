#include "video/gbcolors.h"
#include <gtest/gtest.h>

using namespace yub;

TEST(GbcColours, WithoutCorrectionLevelsSpanTheFullRange) {
    tgbcolors c;
    c.applycorrection = false;
    c.buildcolortables();
    EXPECT_EQ(c.gbcolor(0x7FFF), 0xFFFFFFu);
    EXPECT_EQ(c.gbcolor(0), 0u);
    EXPECT_EQ(c.gbcolor(0x001F), 0x0000FFu); // red in the low byte
    EXPECT_EQ(c.gbcolor(0x7C00), 0xFF0000u);
    EXPECT_EQ(c.gbcolor(0x8000), 0u); // bit 15 is ignored
    // 5-bit level 16 is 16 / 31 of full scale.
    EXPECT_EQ(c.gbcolor(16 << 5), 0x008400u); // 16 / 31 of 4095 is 2114; 2114 / 4095 * 255 = 131.6
}

TEST(GbcColours, CorrectionMixesGreenFromRed) {
    tgbcolors c;
    c.applycorrection = true;
    c.saturation = 1;
    c.gamma = 1;
    c.whitepoint = 0xFFFFFF;
    c.buildcolortables();
    const uint32_t red = c.gbcolor(0x001F);
    EXPECT_EQ(red & 0xFF, 255u);
    EXPECT_EQ((red >> 8) & 0xFF, 13u); // 5 % of 4095 is 205: 205 / 4095 * 255 = 12.8
    EXPECT_EQ(red >> 16, 0u);
    EXPECT_EQ(c.gbcolor(0x7FFF), 0xFFFFFFu);
    // The contrast curve darkens the dark end to black.
    EXPECT_EQ(c.gbcolor(0x0421), 0u);
}

TEST(GbcColours, WhitePointAndGammaApply) {
    tgbcolors c;
    c.applycorrection = true;
    c.whitepoint = 0x0080FF; // 0x00BBGGRR: no blue, half green
    c.buildcolortables();
    const uint32_t white = c.gbcolor(0x7FFF);
    EXPECT_EQ(white & 0xFF, 255u);
    EXPECT_EQ(white >> 16, 0u);
    EXPECT_GT((white >> 8) & 0xFF, 128u); // gamma 2 brightens the half level
    c.gamma = 0;                          // counts as 1
    c.buildcolortables();
    EXPECT_EQ((c.gbcolor(0x7FFF) >> 8) & 0xFF, 128u);
}

TEST(DmgSchemes, PresetsAndDefault) {
    EXPECT_STREQ(colorpresets[0].name, "YUB (lcd green)");
    EXPECT_STREQ(colorpresets[11].name, "greys high contrast");
    const tdmgscheme d = defaultdmgscheme();
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(d.colors[size_t(4 * g + i)], colorpresets[0].colors[size_t(i)]);
    EXPECT_EQ(d.blankcolor(), 0xD0F8E0u);
}

TEST(DmgSchemes, SchemeLines) {
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "00000" + std::string(1, "0123456789ABCDEF"[i]) + ".";
    ASSERT_EQ(sixteen.size(), 112u);
    auto changed = [&](size_t at, char ch) {
        std::string t = sixteen + "name";
        t[at] = ch;
        return t;
    };
    struct lcase {
        std::string text;
        bool valid;
    };
    const lcase cases[] = {
        {sixteen, false},                // no room for a name
        {sixteen + "x", true},           // 113 characters
        {sixteen + "ABCDEF.mine", true}, // with an LCD-off colour
        {changed(0, 'G'), false},        // not hex
        {changed(6, ','), false},        // missing "."
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parsecolorscheme(c.text).has_value(), c.valid) << c.text;

    auto s = parsecolorscheme(sixteen + "ABCDEF.mine");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "mine");
    EXPECT_EQ(s->colors[15], 0xFu);
    EXPECT_EQ(s->lcdoff, 0xABCDEFu);
    EXPECT_EQ(s->blankcolor(), 0xABCDEFu);
    EXPECT_EQ(formatcolorscheme(*s), sixteen + "ABCDEF.mine");
    auto plain = parsecolorscheme(sixteen + "grey");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->lcdoff);
    EXPECT_EQ(plain->blankcolor(), 0u);
}

TEST(DmgSchemes, ReflectorColour) {
    EXPECT_EQ(parsereflectorcolor("FF8000"), 0xFF8000u);
    EXPECT_FALSE(parsereflectorcolor(""));
    EXPECT_FALSE(parsereflectorcolor("12G456"));
}
