/*
 * Checks two steps of taking a screenshot: reading an output surface back as 8-bit RGB, and saving
 * an RGB picture as BMP or PNG. The capture tests plant one pixel in a null output and look for it
 * in the result. The saving tests send one small picture through each writer, then compare the BMP
 * byte by byte and decode the PNG again with libpng.
 */
#include "video/screenshot.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <png.h>
#include <unistd.h>

using namespace yub;

namespace {

// The process id in the name keeps test runs that share the temporary folder from overwriting each
// other's files.
std::filesystem::path scratchfile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("yub_shot_" + std::to_string(getpid()) + "_" + name);
}

// A file that cannot be opened gives an empty vector, so a screenshot that was not written shows
// up as a wrong size.
std::vector<uint8_t> readall(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 3 x 2 picture: red, green, blue / white, black, grey.
trgbimage sample() {
    trgbimage im;
    im.width = 3, im.height = 2;
    im.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    return im;
}

} // namespace

TEST(Screenshot, CapturesEachSurfaceFormat) {
    struct ccase {
        int bpp;
        uint32_t pixel;  // as stored in the surface
        uint8_t r, g, b; // as read back
    };
    // The 16-bit rows show how 5 and 6 bits widen to 8, by repeating the top bits below. In 0x8410
    // red is 16, giving 16 << 3 | 16 >> 2 = 0x84, and green is 32, giving 32 << 2 | 32 >> 4 =
    // 0x82. White must reach 255, which a plain shift would miss.
    for (const ccase c : {ccase{32, 0x00123456, 0x12, 0x34, 0x56},
                          {24, 0x00ABCDEF, 0xAB, 0xCD, 0xEF},
                          {16, 0xFFFF, 255, 255, 255},
                          {16, 0x8410, 0x84, 0x82, 0x84}}) {
        SCOPED_TRACE(c.bpp);
        tgfxwrapnull o;
        o.wantedbpp = c.bpp;
        o.setscreensize(2, 2);
        o.init();
        // The pixel goes to x 1, y 1. The captured rows are 6 bytes without padding, so it returns
        // at 6 + 3 = 9. Copying the low bytes of the value relies on a little-endian host.
        std::memcpy(&o.ownbuffer[size_t(o.ownpitch + o.bytesperpixel)], &c.pixel, size_t(o.bytesperpixel));
        const trgbimage im = capturesurface(o);
        ASSERT_EQ(im.rgb.size(), 12u);
        EXPECT_EQ(im.rgb[9], c.r);
        EXPECT_EQ(im.rgb[10], c.g);
        EXPECT_EQ(im.rgb[11], c.b);
        EXPECT_EQ(im.rgb[0], 0);
    }
    tgfxwrapnull pal;
    pal.wantedbpp = 8;
    pal.setscreensize(2, 2);
    pal.init();
    // An 8-bit surface holds palette indices rather than colours, and capturing it is refused.
    EXPECT_THROW(capturesurface(pal), tgfxerror);
}

TEST(Screenshot, BmpIsBottomUpWithPaddedRows) {
    // The capital extension also checks that the choice of format ignores case.
    const auto file = scratchfile("a.BMP");
    savescreenshot(file, sample());
    const auto b = readall(file);
    std::filesystem::remove(file);
    ASSERT_EQ(b.size(), 54u + 2 * 12); // 3 pixels of 3 bytes padded to 12
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(b[2], 78);  // file size
    EXPECT_EQ(b[18], 3);  // width
    EXPECT_EQ(b[22], 2);  // height, positive: bottom-up
    EXPECT_EQ(b[28], 24); // bits per pixel
    // First stored row is the bottom picture row: white, black, grey, as blue-green-red.
    const std::vector<uint8_t> bottom = {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.begin() + 66), bottom);
    // The padding after these 9 bytes is not compared.
    const std::vector<uint8_t> top = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 66, b.begin() + 75), top);
}

TEST(Screenshot, PngRoundTrip) {
    const auto file = scratchfile("a.png");
    savescreenshot(file, sample());
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&pi, file.c_str()));
    pi.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(pi));
    ASSERT_TRUE(png_image_finish_read(&pi, nullptr, rgb.data(), 0, nullptr));
    std::filesystem::remove(file);
    EXPECT_EQ(pi.width, 3u);
    EXPECT_EQ(pi.height, 2u);
    EXPECT_EQ(rgb, sample().rgb);
}

TEST(Screenshot, Failures) {
    // The format is chosen by extension, so an unknown one throws; the other two cases have a
    // valid extension but a folder that cannot be written to.
    EXPECT_THROW(savescreenshot(scratchfile("a.gif"), sample()), tgfxerror);
    EXPECT_THROW(savescreenshot("/nonexistent-folder/x.png", sample()), tgfxerror);
    EXPECT_THROW(savescreenshot("/nonexistent-folder/x.bmp", sample()), tgfxerror);
}
