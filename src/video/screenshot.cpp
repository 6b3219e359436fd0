#include "video/screenshot.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <strings.h>

namespace yub {

namespace {
uint8_t widen(uint32_t v, int bits) {
    // A component of n bits to 8 by repeating its top bits, so full intensity stays 255.
    v <<= (8 - bits);
    return uint8_t(v | (v >> bits));
}
} // namespace

trgbimage capturerect(const tgfxwrap& o, const uint8_t* first, ptrdiff_t pitch, int x0, int y0, int w,
                      int h) {
    if (o.bitsperpixel != 16 && o.bitsperpixel != 24 && o.bitsperpixel != 32)
        throw tgfxerror("screenshot: unsupported bits per pixel " + std::to_string(o.bitsperpixel));
    if (!first || x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 + w > o.width || y0 + h > o.height)
        throw tgfxerror("screenshot: no picture");
    trgbimage im;
    im.width = w, im.height = h;
    im.rgb.resize(size_t(w) * size_t(h) * 3);
    const uint32_t rmask = (1u << o.redbits) - 1, gmask = (1u << o.greenbits) - 1,
                   bmask = (1u << o.bluebits) - 1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = first + ptrdiff_t(y0 + y) * pitch + ptrdiff_t(x0) * o.bytesperpixel;
        uint8_t* dst = im.rgb.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, row + x * o.bytesperpixel, size_t(o.bytesperpixel));
            dst[3 * x] = widen((p >> o.redshift) & rmask, o.redbits);
            dst[3 * x + 1] = widen((p >> o.greenshift) & gmask, o.greenbits);
            dst[3 * x + 2] = widen((p >> o.blueshift) & bmask, o.bluebits);
        }
    }
    return im;
}

trgbimage capturesurface(const tgfxwrap& o) {
    if (o.ownbuffer.size() < size_t(o.ownpitch) * size_t(o.height)) throw tgfxerror("screenshot: no picture");
    return capturerect(o, o.ownbuffer.data(), o.ownpitch, 0, 0, o.width, o.height);
}

std::vector<uint8_t> dibrows(const trgbimage& image) {
    const size_t rowbytes = (size_t(image.width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> out(rowbytes * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.rgb.data() + size_t(y) * size_t(image.width) * 3;
        uint8_t* dst = out.data() + size_t(image.height - 1 - y) * rowbytes;
        for (int x = 0; x < image.width; ++x)
            dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
    }
    return out;
}

void savepng(const std::filesystem::path& file, const trgbimage& image) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(image.width);
    pi.height = png_uint_32(image.height);
    pi.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&pi, file.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        const std::string why = pi.message;
        png_image_free(&pi);
        throw tgfxerror("cannot write " + file.string() + ": " + why);
    }
}

void savebmp(const std::filesystem::path& file, const trgbimage& image) {
    const std::vector<uint8_t> rows = dibrows(image);
    const uint32_t datasize = uint32_t(rows.size());
    std::vector<uint8_t> out(54 + datasize, 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    out[0] = 'B', out[1] = 'M';
    put32(2, 54 + datasize);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(image.width));
    put32(22, uint32_t(image.height)); // positive: rows stored bottom-up
    put16(26, 1);
    put16(28, 24);
    put32(34, datasize);
    put32(38, 2835), put32(42, 2835); // 72 dpi
    std::copy(rows.begin(), rows.end(), out.begin() + 54);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) throw tgfxerror("cannot write " + file.string());
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) throw tgfxerror("cannot write " + file.string());
}

void savescreenshot(const std::filesystem::path& file, const trgbimage& image) {
    const std::string ext = file.extension().string();
    if (strcasecmp(ext.c_str(), ".png") == 0)
        savepng(file, image);
    else if (strcasecmp(ext.c_str(), ".bmp") == 0)
        savebmp(file, image);
    else
        throw tgfxerror("screenshot file must end in .png or .bmp: " + file.string());
}

} // namespace yub
