/*
 * Loads PNG files into plain 8-bit RGB, writes them back, and compares two images pixel by pixel.
 * Loading is split in two: load_png owns the file, the pixels and the error text, while
 * read_png_rows makes the libpng calls that may jump out on error. Errors in reading or writing
 * become ImageError, whereas a mismatch between images is an ordinary result with a reason. The
 * comparison reduces colours first, by a rule that depends on the mode and, in exact mode, on
 * whether the reference is grey.
 */
#include "image.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <png.h>

namespace yub::conf {

// Does no bounds check: x and y must lie inside the image, and rgb must already be sized to width
// * height * 3.
void Image::set(int x, int y, uint32_t rrggbb) {
    size_t i = size_t(y * width + x) * 3;
    rgb[i] = uint8_t(rrggbb >> 16);
    rgb[i + 1] = uint8_t(rrggbb >> 8);
    rgb[i + 2] = uint8_t(rrggbb);
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// libpng requires its error handler not to return. This one leaves the message in the string given
// to png_create_read_struct, then jumps to the setjmp in read_png_rows.
[[noreturn]] void png_fail(png_structp png, png_const_charp msg) {
    auto* err = static_cast<std::string*>(png_get_error_ptr(png));
    *err = msg ? msg : "unknown libpng error";
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void png_warn(png_structp, png_const_charp) {}

// The weights add up to 1000, so the result stays within 0 to 255 and a grey pixel keeps its own
// value.
int luma(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }

// Returns an index from 0 to 3. The border lies between 42 and 43: 84 / 85 is 0, 85 / 85 is 1; 255
// gives 297 / 85 = 3.
int nearest_shade(int l) {
    // 00, 55, AA, FF are 85 apart: the nearest is a rounding division.
    return (l + 42) / 85;
}

// Rounds to the nearest of 32 levels. Level 3 may be stored as 24 or 25, depending on how it was
// expanded: 871 / 255 and 902 / 255 both give 3.
int to5(int v) { return (v * 31 + 127) / 255; }

bool is_grey(const Image& im) {
    for (size_t i = 0; i < im.rgb.size(); i += 3)
        if (im.rgb[i] != im.rgb[i + 1] || im.rgb[i] != im.rgb[i + 2]) return false;
    return true;
}

} // namespace

// libpng reports errors by longjmp: nothing with a destructor may live in this frame, so the
// buffers belong to the caller.
static bool read_png_rows(FILE* f, Image& out, std::string& err) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_fail, png_warn);
    if (!png) {
        err = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        err = "out of memory";
        return false;
    }
    // Any libpng error below lands here a second time, with err already filled by png_fail. png
    // and info are not changed after this point, so they are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Must precede the resize, as the size comes from the file; at the limit the buffer takes 4096
    // * 4096 * 3 bytes.
    if (w == 0 || h == 0 || w > 4096 || h > 4096) png_error(png, "image size out of range");
    // Together these reduce every PNG colour type to three 8-bit channels. Expanding can turn
    // transparency data into an alpha channel, which strip_alpha then removes. They take effect in
    // png_read_update_info, so they must be set before it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // An interlaced file takes several passes over all rows, each filling in more pixels, so every
    // pass must read into the same buffer.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms that a row is exactly as long as the slices of out.rgb that png_read_row writes to.
    if (png_get_rowbytes(png, info) != size_t(w) * 3) png_error(png, "unexpected pixel layout");
    out.width = int(w);
    out.height = int(h);
    out.rgb.resize(size_t(w) * h * 3);
    // Row by row, so no row table needs freeing when libpng jumps out.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out.rgb.data() + size_t(y) * w * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Image load_png(const std::filesystem::path& file) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) throw ImageError("cannot open " + file.string());
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, f.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0)
        throw ImageError(file.filename().string() + " is not a PNG file");
    // read_png_rows expects the stream at the signature, which the check above has consumed.
    std::rewind(f.get());
    Image image;
    std::string err;
    if (!read_png_rows(f.get(), image, err)) throw ImageError(file.filename().string() + ": " + err);
    return image;
}

void save_png(const std::filesystem::path& file, const Image& image) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(image.width);
    pi.height = png_uint_32(image.height);
    pi.format = PNG_FORMAT_RGB;
    // The zero row stride means tightly packed rows, which is how Image stores them.
    if (!png_image_write_to_file(&pi, file.c_str(), 0, image.rgb.data(), 0, nullptr))
        throw ImageError("cannot write " + file.string() + ": " + pi.message);
}

const char* compare_mode_name(CompareMode mode) {
    return mode == CompareMode::exact ? "exact" : "luma_tol50";
}

CompareResult compare_images(const Image& shot, const Image& ref, CompareMode mode) {
    if (shot.width != ref.width || shot.height != ref.height)
        return {false, "size " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                           ", reference " + std::to_string(ref.width) + "x" + std::to_string(ref.height)};
    // The reference alone decides: against a grey one, even a tinted screenshot is judged by the
    // shade nearest its luma.
    const bool grey = mode == CompareMode::exact && is_grey(ref);
    long differ = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            bool same;
            int ls = luma(shot.r(x, y), shot.g(x, y), shot.b(x, y));
            int lr = luma(ref.r(x, y), ref.g(x, y), ref.b(x, y));
            if (mode == CompareMode::luma_tol50) {
                same = std::abs(ls - lr) <= 50;
            } else if (grey) {
                same = nearest_shade(ls) == nearest_shade(lr);
            } else {
                same = to5(shot.r(x, y)) == to5(ref.r(x, y)) && to5(shot.g(x, y)) == to5(ref.g(x, y)) &&
                       to5(shot.b(x, y)) == to5(ref.b(x, y));
            }
            // The post-increment makes this true only for the first mismatch, which in scan order
            // is the topmost, then the leftmost.
            if (!same && differ++ == 0) fx = x, fy = y;
        }
    }
    if (differ == 0) return {true, {}};
    return {false, std::to_string(differ) + " pixels differ, first at (" + std::to_string(fx) + "," +
                       std::to_string(fy) + ")"};
}

} // namespace yub::conf
