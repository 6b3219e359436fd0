#include "video/sgbdefaultborder.h"
#include <algorithm>
#include <cstring>

namespace yub {

namespace {

// The colours, as 0xRRGGBB: a dark slate ground with faint diagonal stripes, a bevelled frame
// round the screen, and the name in warm gold.
constexpr uint32_t rgb[16] = {
    0x000000, // 0: the game shows through
    0x1B2130, // 1: ground
    0x222A3C, // 2: ground's stripes
    0x6A7BA0, // 3: frame, lit edge
    0x0E1118, // 4: frame, shadowed edge and the picture's outer line
    0x07080C, // 5: the rim right at the screen
    0x394663, // 6: frame, face
    0xE2B552, // 7: name
    0x6E5322, // 8: name's shadow
};

// The name, 5 x 9 pixels a letter (rows 0-1 above the small letters, 7-8 below the line).
constexpr const char* glyphs[3][9] = {
    {".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", "#...#", ".###."}, // y
    {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....."}, // u
    {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####.", ".....", "....."}, // b
};
constexpr int namescale = 2, namex = 170, namey = 192, letterwidth = 5 * namescale, letterspace = 4;

bool nameat(int x, int y) {
    const int gx = x - namex, gy = y - namey;
    if (gx < 0 || gy < 0 || gy >= 9 * namescale) return false;
    const int letter = gx / (letterwidth + letterspace), within = gx % (letterwidth + letterspace);
    if (letter > 2 || within >= letterwidth) return false;
    return glyphs[letter][gy / namescale][within / namescale] == '#';
}

uint16_t bgr555(uint32_t c) {
    return uint16_t(((c >> 19) & 31) | ((c >> 11) & 31) << 5 | ((c >> 3) & 31) << 10);
}

} // namespace

int sgbdefaultborderpixel(int x, int y) {
    constexpr int left = 48, top = 40, right = 207, bottom = 183;
    if (x >= left && x <= right && y >= top && y <= bottom) return 0;
    // How far outside the screen, with the frame's outer corners cut at 45 degrees.
    const int dx = std::max({left - x, x - right, 0}), dy = std::max({top - y, y - bottom, 0});
    const int d = dx && dy ? dx + dy - 1 : std::max(dx, dy);
    if (d == 1) return 5;
    if (d <= 7) {
        // Light falls from the top left: the frame's upper and left faces catch it.
        if (d == 7) return (y < top || x < left) && !(x > right || y > bottom) ? 3 : 4;
        return 6;
    }
    if (nameat(x, y)) return 7;
    if (nameat(x - 1, y - 1)) return 8;
    if (x < 2 || y < 2 || x > 253 || y > 221) return 4;
    return (x + y) % 8 < 2 ? 2 : 1;
}

const tsgbdefaultborder& sgbdefaultborder() {
    static const tsgbdefaultborder made = [] {
        tsgbdefaultborder b;
        for (int c = 0; c < 16; ++c) b.colours[size_t(c)] = bgr555(rgb[c]);
        // Each 8 x 8 piece once: the stripes repeat every eight pixels, so few pieces are needed.
        for (int ty = 0; ty < 28; ++ty)
            for (int tx = 0; tx < 32; ++tx) {
                uint8_t t[32] = {};
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const int c = sgbdefaultborderpixel(tx * 8 + x, ty * 8 + y);
                        const int bit = 7 - x;
                        for (int plane = 0; plane < 4; ++plane)
                            if (c >> plane & 1)
                                t[(plane >> 1) * 16 + 2 * y + (plane & 1)] |= uint8_t(1 << bit);
                    }
                int n = 0;
                while (n < b.tilecount && std::memcmp(&b.tiles[size_t(n) * 32], t, 32) != 0) ++n;
                if (n == b.tilecount) {
                    if (b.tilecount == 256)
                        n = 0; // cannot happen with this picture; stay in bounds
                    else
                        std::memcpy(&b.tiles[size_t(b.tilecount++) * 32], t, 32);
                }
                b.map[size_t(ty * 32 + tx)] = uint16_t(n | 4 << 10);
            }
        return b;
    }();
    return made;
}

} // namespace yub
