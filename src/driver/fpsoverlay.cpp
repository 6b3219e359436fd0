/*
 * Formats two frame rates as a short text and paints it into the lines of an 8-bit picture, first
 * a black box, then the glyphs' white pixels over it.
 */
#include "driver/fpsoverlay.h"
#include <algorithm>
#include <array>

namespace yub {

namespace {

constexpr uint8_t white = 255, black = 248;

// 3x5 glyphs, one row per entry, bit 2 the left column: 0-9 and "/".
constexpr std::array<std::array<uint8_t, 5>, 11> glyphs{{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
    {1, 1, 2, 4, 4},
}};

// Dividing keeps the leading digits: 144 gives "14" and 1000 gives "10". A single digit is padded,
// 7 to "07", and a negative rate counts as 0.
std::string twodigits(int32_t n) {
    n = std::max(n, 0);
    while (n >= 100) n /= 10;
    const std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

std::string tfpsoverlay::text(int32_t shown, int32_t emulated) {
    return twodigits(shown) + "/" + twodigits(emulated);
}

void tfpsoverlay::draw(const std::string& text, const std::function<uint8_t*(int32_t)>& getline) {
    // A black frame one pixel wide around the characters keeps them readable on any picture.
    const int width = int(text.size()) * 4 + 1;
    for (int row = -1; row <= 5; ++row) {
        uint8_t* line = getline(y + row);
        if (!line) continue;
        for (int i = 0; i < width && x - 1 + i < 160; ++i) line[x - 1 + i] = black;
        if (row < 0 || row > 4) continue;
        for (size_t c = 0; c < text.size(); ++c) {
            const char ch = text[c];
            const int g = ch == '/' ? 10 : ch >= '0' && ch <= '9' ? ch - '0' : -1;
            // A character without a glyph leaves its cell black but keeps its place.
            if (g < 0) continue;
            for (int col = 0; col < 3; ++col)
                if (glyphs[size_t(g)][size_t(row)] & (4 >> col)) line[x + int(c) * 4 + col] = white;
        }
    }
}

} // namespace yub
