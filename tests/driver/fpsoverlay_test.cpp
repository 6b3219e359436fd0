// The frame-rate overlay of full screen: its text and the pixels it draws.
#include "driver/fpsoverlay.h"
#include <array>
#include <gtest/gtest.h>
#include <string>

using yub::tfpsoverlay;

TEST(FpsOverlay, TextHasTwoDigitsForEachRate) {
    struct row {
        int32_t shown, emulated;
        const char* text;
    };
    for (const row& r : {row{59, 60, "59/60"}, row{5, 60, "05/60"}, row{120, 240, "12/24"},
                         row{0, 0, "00/00"}, row{-3, 1000, "00/10"}})
        EXPECT_EQ(tfpsoverlay::text(r.shown, r.emulated), r.text) << r.shown << " " << r.emulated;
}

TEST(FpsOverlay, DrawsWhiteGlyphsOnABlackBoxAtTheTopLeft) {
    std::array<std::array<uint8_t, 160>, 144> picture{};
    for (auto& line : picture) line.fill(7);
    tfpsoverlay::draw("1/",
                      [&](int32_t y) { return y >= 0 && y < 144 ? picture[size_t(y)].data() : nullptr; });
    // Row by row, columns 7 to 15: the frame, "1" (.#. ##. .#. .#. ###), a gap, "/" (..# ..# .#. #.. #..).
    const char* expected[] = {
        "kkkkkkkkk", "kkwkkkkwk", "kwwkkkkwk", "kkwkkkwkk", "kkwkkwkkk", "kwwwkwkkk", "kkkkkkkkk",
    };
    for (int row = 0; row < 7; ++row) {
        std::string got;
        for (int x = 7; x < 16; ++x) {
            const uint8_t p = picture[size_t(7 + row)][size_t(x)];
            got += p == 255 ? 'w' : p == 248 ? 'k' : '?';
        }
        EXPECT_EQ(got, expected[row]) << "row " << row;
    }
    EXPECT_EQ(picture[6][8], 7) << "nothing above the box";
    EXPECT_EQ(picture[10][16], 7) << "nothing right of the box";
}
