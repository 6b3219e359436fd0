// A picture around the game: read from a BMP file, with the place of the 160 x 144 game picture in
// it found from the picture itself (a frame of one colour drawn where the game goes).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace yub {

struct tborderpicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
    int32_t x = 0, y = 0;         // where the game's picture goes
    uint32_t at(int32_t px, int32_t py) const { return pixels[size_t(py) * size_t(width) + size_t(px)]; }
};

// Reads an uncompressed BMP of 8, 24 or 32 bits per pixel (bottom-up or top-down), at most 4096
// pixels a side; none for anything else. The picture is placed as placegame says.
std::optional<tborderpicture> readborderbmp(const std::filesystem::path& file);

// The game's place: from the centre, the first 160 x 144 rectangle whose outline and inner grid
// (every 8 pixels) are all the colour of its top-left corner, trying x from the centre to the left
// edge (each x and its mirror) and y from the bottom up. Pictures smaller than the game, or 1024
// rows high or more, keep the centre.
void placegame(tborderpicture& picture);

} // namespace yub
