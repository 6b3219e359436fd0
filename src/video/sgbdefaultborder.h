// The border the Super Game Boy shows until a program sends its own: a frame of our own design,
// drawn here as a 256 x 224 picture of 4-bit colours and cut into the console's border form (8 x 8
// tiles of 4 bit planes, a 32 x 28 map, palette 4), so it goes through the same path as a game's
// border. The game's area stays colour 0, the game showing through.
#pragma once
#include <array>
#include <cstdint>

namespace yub {

struct tsgbdefaultborder {
    std::array<uint8_t, 8192> tiles{};  // 256 tiles of 32 bytes, as CHR_TRN sends them
    std::array<uint16_t, 1024> map{};   // tile number, palette 4 (bits 10-12)
    std::array<uint16_t, 16> colours{}; // palette 4, 15-bit BGR; colour 0 unused (transparent)
    int tilecount = 0;                  // tiles the picture needed
};

// Made once; the same every time.
const tsgbdefaultborder& sgbdefaultborder();

// The picture's colour index at (x, y) of the 256 x 224 border, 0 inside the game's area.
int sgbdefaultborderpixel(int x, int y);

} // namespace yub
