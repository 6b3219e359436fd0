// Pictures out of a video output surface, and the PNG and BMP files that hold them.
#pragma once
#include "output/gfxwrap.h"
#include <cstdint>
#include <filesystem>
#include <vector>

namespace yub {

struct trgbimage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // red, green, blue per pixel, rows top to bottom
};

// Reads the output's own buffer in its pixel format (16, 24 or 32 bits per pixel); 16-bit
// components are widened by repeating their top bits. Throws tgfxerror for other formats.
trgbimage capturesurface(const tgfxwrap& output);

// Throw tgfxerror naming the file when it cannot be written.
void savepng(const std::filesystem::path& file, const trgbimage& image);
void savebmp(const std::filesystem::path& file, const trgbimage& image);
// By extension: ".png" or ".bmp" in any case; anything else throws.
void savescreenshot(const std::filesystem::path& file, const trgbimage& image);

} // namespace yub
