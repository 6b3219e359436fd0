// BMP files for the border picture tests, made by the tests.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace yubtest {

// A BMP of the given size and depth (8 with a grey palette, 24 or 32); colour(x, y) gives 0xRRGGBB
// (for 8 bits, the palette index). topdown writes a negative height.
inline std::vector<uint8_t> makebmp(int32_t w, int32_t h, int bits,
                                    const std::function<uint32_t(int, int)>& colour, bool topdown = false) {
    const uint32_t palettebytes = bits == 8 ? 1024 : 0;
    const uint32_t stride = (uint32_t(w) * uint32_t(bits) / 8 + 3) & ~3u;
    const uint32_t offset = 54 + palettebytes, size = offset + stride * uint32_t(h);
    std::vector<uint8_t> b(size, 0);
    const auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    const auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(topdown ? -h : h));
    put16(26, 1);
    put16(28, uint32_t(bits));
    for (uint32_t i = 0; i < palettebytes / 4; ++i) put32(54 + 4 * i, i * 0x010101);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.data() + offset + stride * uint32_t(topdown ? y : h - 1 - y);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            if (bits == 8) {
                row[x] = uint8_t(c);
            } else {
                const int n = bits / 8;
                row[x * n] = uint8_t(c), row[x * n + 1] = uint8_t(c >> 8), row[x * n + 2] = uint8_t(c >> 16);
            }
        }
    }
    return b;
}

// A 256 x 224 picture of stripes with a frame of colour 0x123456 for the game at (x, y): its outline
// and every eighth pixel inside; the inside otherwise noise.
inline std::vector<uint8_t> framedbmp(int32_t fx, int32_t fy, int bits = 24) {
    return makebmp(256, 224, bits, [=](int x, int y) -> uint32_t {
        const bool inside = x >= fx && x < fx + 160 && y >= fy && y < fy + 144;
        if (inside && ((x - fx) % 8 == 0 || (y - fy) % 8 == 0 || x == fx + 159 || y == fy + 143))
            return bits == 8 ? 0x12 : 0x123456;
        return bits == 8 ? uint32_t(x + y) % 7 + 1 : uint32_t(x * 0x10203 + y * 0x30201) & 0xFFFFFF;
    });
}

} // namespace yubtest
