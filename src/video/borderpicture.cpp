#include "video/borderpicture.h"
#include <algorithm>
#include <fstream>

namespace yub {

namespace {

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// Whether the 160 x 144 rectangle at (x, y) is drawn in one colour along its outline and at every
// eighth pixel inside.
bool isframe(const tborderpicture& p, int32_t x, int32_t y) {
    const uint32_t c = p.at(x, y);
    for (int32_t i = 0; i < 160; ++i)
        if (p.at(x + i, y) != c || p.at(x + i, y + 143) != c) return false;
    for (int32_t j = 0; j < 144; ++j)
        if (p.at(x, y + j) != c || p.at(x + 159, y + j) != c) return false;
    for (int32_t j = 8; j < 144; j += 8)
        for (int32_t i = 8; i < 160; i += 8)
            if (p.at(x + i, y + j) != c) return false;
    return true;
}

} // namespace

std::optional<tborderpicture> readborderbmp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const uintmax_t filesize = std::filesystem::file_size(file, ec);
    if (!in || ec) return std::nullopt;
    // The headers and the palette first, then the pixels row by row straight into the picture: the
    // reader holds no more than the picture and one row of the file, whatever the file's size.
    std::vector<uint8_t> b(54);
    if (!in.read(reinterpret_cast<char*>(b.data()), 54) || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const uint32_t offset = u32(b, 10), header = u32(b, 14);
    // Headers, colour masks and a palette of 256 colours fit well below this.
    constexpr uint32_t maxoffset = 0x10000;
    if (header < 40 || 14 + size_t(header) > offset || offset > maxoffset) return std::nullopt;
    const int32_t w = int32_t(u32(b, 18));
    const int32_t rawh = int32_t(u32(b, 22));
    const uint32_t planes = u16(b, 26), bits = u16(b, 28), compression = u32(b, 30);
    const bool topdown = rawh < 0;
    const int64_t h = topdown ? -int64_t(rawh) : rawh;
    if (planes != 1 || (bits != 8 && bits != 24 && bits != 32) ||
        (compression != 0 && !(compression == 3 && bits == 32)))
        return std::nullopt;
    if (w < 1 || h < 1 || w > 4096 || h > 4096) return std::nullopt;
    const size_t stride = (size_t(w) * bits / 8 + 3) & ~size_t(3);
    if (offset + stride * size_t(h) > filesize) return std::nullopt;
    b.resize(offset);
    if (!in.read(reinterpret_cast<char*>(b.data() + 54), std::streamsize(offset - 54))) return std::nullopt;
    std::vector<uint32_t> palette;
    if (bits == 8) {
        uint32_t colours = u32(b, 46);
        if (colours == 0 || colours > 256) colours = 256;
        const size_t at = 14 + header;
        if (at + size_t(colours) * 4 > offset) return std::nullopt;
        for (uint32_t i = 0; i < colours; ++i) palette.push_back(u32(b, at + i * 4) & 0xFFFFFF);
        palette.resize(256, 0);
    }
    tborderpicture p;
    p.width = w, p.height = int32_t(h);
    p.pixels.resize(size_t(w) * size_t(h));
    std::vector<uint8_t> row(stride);
    for (int32_t i = 0; i < p.height; ++i) {
        if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(stride))) return std::nullopt;
        uint32_t* out = p.pixels.data() + size_t(topdown ? i : p.height - 1 - i) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            if (bits == 8)
                out[x] = palette[row[size_t(x)]];
            else {
                const uint8_t* c = row.data() + size_t(x) * (bits / 8);
                out[x] = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
            }
        }
    }
    placegame(p);
    return p;
}

void placegame(tborderpicture& p) {
    p.x = std::max(0, (p.width - 160) / 2);
    p.y = std::max(0, (p.height - 144) / 2);
    if (p.width < 160 || p.height < 144 || p.height >= 1024) return;
    for (int32_t x = (p.width - 160) / 2; x >= 0; --x)
        for (const int32_t cx : {x, p.width - x - 160})
            for (int32_t y = p.height - 144; y >= 0; --y)
                if (isframe(p, cx, y)) {
                    p.x = cx, p.y = y;
                    return;
                }
}

} // namespace yub
