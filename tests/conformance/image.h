// Screenshots and reference images: PNG reading and writing, and the comparisons the references ask
// for.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace yub::conf {

struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes per pixel, rows top to bottom

    uint8_t r(int x, int y) const { return rgb[size_t(y * width + x) * 3]; }
    uint8_t g(int x, int y) const { return rgb[size_t(y * width + x) * 3 + 1]; }
    uint8_t b(int x, int y) const { return rgb[size_t(y * width + x) * 3 + 2]; }
    void set(int x, int y, uint32_t rrggbb);
};

// Any PNG (grey, palette, RGB, with or without alpha, 1-16 bits) as 8-bit RGB, values exactly as
// stored: no gamma or colour-space conversion, since references are compared bit for bit.
Image load_png(const std::filesystem::path& file);
void save_png(const std::filesystem::path& file, const Image& image);

enum class CompareMode {
    // Equal after reducing both to what the console can show: a grey reference is compared as the
    // four DMG shades (each pixel to the nearest of 00, 55, AA, FF by luma), a colour one as RGB555
    // (each 8-bit channel to its nearest 5-bit level), so any faithful 5-to-8-bit expansion matches.
    exact,
    // Both to 8-bit luma (299R + 587G + 114B) / 1000; equal when no pixel differs by more than 50.
    // For references made by other programs, whose palettes differ a little.
    luma_tol50,
};

const char* compare_mode_name(CompareMode mode);

struct CompareResult {
    bool equal = false;
    std::string reason; // why not, e.g. "312 pixels differ, first at (4,17)"
};

CompareResult compare_images(const Image& shot, const Image& ref, CompareMode mode);

} // namespace yub::conf
