// Pictures out of a video output surface, and the PNG and BMP files that hold them.
#pragma once
#include "output/gfxwrap.h"
#include <cstddef>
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
// The rectangle x, y, w, h of a surface in the output's pixel format whose first row starts at
// first, rows pitch bytes apart (a locked surface, or the own buffer). Throws tgfxerror for other
// formats and for a rectangle outside the output.
trgbimage capturerect(const tgfxwrap& format, const uint8_t* first, ptrdiff_t pitch, int x, int y, int w,
                      int h);
// The picture as device-independent bitmaps store it: rows bottom to top, blue, green, red, each row
// padded to 4 bytes.
std::vector<uint8_t> dibrows(const trgbimage& image);

// Throw tgfxerror naming the file when it cannot be written.
void savepng(const std::filesystem::path& file, const trgbimage& image);
void savebmp(const std::filesystem::path& file, const trgbimage& image);
// By extension: ".png" or ".bmp" in any case; anything else throws.
void savescreenshot(const std::filesystem::path& file, const trgbimage& image);

} // namespace yub
