// The doubler family: each picture pixel becomes 2 x 2, the second line of each pair plain,
// dimmed, black or blended with the line below.
#include "output/filters.h"
#include <cstring>

namespace yub {

void blendbytes(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n, int bpp) {
    // Sixteen bytes per step on whole words; the masked shift halves every component without
    // letting a bit cross into its neighbour.
    const uint32_t mask = bpp == 16 ? 0x7BEF7BEF : 0x7F7F7F7F;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        uint32_t x[4], y[4];
        std::memcpy(x, a + i, 16), std::memcpy(y, b + i, 16);
        for (int k = 0; k < 4; ++k) x[k] = ((x[k] >> 1) & mask) + ((y[k] >> 1) & mask);
        std::memcpy(dst + i, x, 16);
    }
    for (; i + 4 <= n; i += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4), std::memcpy(&y, b + i, 4);
        x = ((x >> 1) & mask) + ((y >> 1) & mask);
        std::memcpy(dst + i, &x, 4);
    }
    if (bpp == 16) {
        for (; i + 2 <= n; i += 2) {
            uint16_t x, y;
            std::memcpy(&x, a + i, 2), std::memcpy(&y, b + i, 2);
            x = uint16_t(((x >> 1) & 0x7BEF) + ((y >> 1) & 0x7BEF));
            std::memcpy(dst + i, &x, 2);
        }
    } else {
        for (; i < n; ++i) dst[i] = uint8_t(((a[i] >> 1) & 0x7F) + ((b[i] >> 1) & 0x7F));
    }
}

void tgfxwrapdoublerbase::init() {
    tgfxwrapproxy::init();
    width = target->width / 2;
    height = target->height / 2;
    linepitch = width * bytesperpixel;
    pagesize = linepitch * height;
    page.assign(size_t(pagesize), 0);
    pageindex = 0, pagecount = 1;
    targetreadable = target->surfacereadable;
}

void tgfxwrapdoublerbase::framebegin() {
    pageindex = 0;
    surface = page.data();
    pitch = linepitch;
    surfacesize = pagesize;
}

void tgfxwrapdoublerbase::drawscreen() {
    target->framebegin();
    if (target->surface) render();
    target->frameend();
    target->drawscreen();
}

void tgfxwrapdoubler::init() {
    tgfxwrapdoublerbase::init();
    if (bitsperpixel != 8 && bitsperpixel != 16 && bitsperpixel != 24 && bitsperpixel != 32)
        throw tgfxerror("unsupported bpp " + std::to_string(bitsperpixel));
    if (2 * width > 4096) throw tgfxerror("width exceeds maximum");
    if (bitsperpixel < 16) scanlines50 = vblend = hblend = false; // palettised pixels do not blend
    if (scanlines50 || vblend) zeroline.assign(size_t(width) * 8, 0);
    scratch.assign(16384, 0);
    keep[0].assign(16384, 0), keep[1].assign(16384, 0);
}

void tgfxwrapdoubler::doubleline(uint8_t* dst, const uint8_t* src) {
    const int w = width;
    switch (bytesperpixel) {
        case 4: {
            uint32_t p[4];
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                std::memcpy(p, src + 4 * x, 16);
                const uint32_t d[8] = {p[0], p[0], p[1], p[1], p[2], p[2], p[3], p[3]};
                std::memcpy(dst + 8 * x, d, 32);
            }
            for (; x < w; ++x)
                std::memcpy(dst + 8 * x, src + 4 * x, 4), std::memcpy(dst + 8 * x + 4, src + 4 * x, 4);
            break;
        }
        case 3:
            for (int x = 0; x < w; ++x)
                std::memcpy(dst + 6 * x, src + 3 * x, 3), std::memcpy(dst + 6 * x + 3, src + 3 * x, 3);
            break;
        case 2:
            for (int x = 0; x < w; ++x) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                const uint32_t d = v * 0x10001u;
                std::memcpy(dst + 4 * x, &d, 4);
            }
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const uint16_t d = uint16_t(src[x] * 0x101);
                std::memcpy(dst + 2 * x, &d, 2);
            }
    }
    if (hblend) {
        // Each output pixel is the average of itself and its right neighbour; the last repeats.
        const int b = bytesperpixel, n = 2 * w * b;
        std::memcpy(scratch.data(), dst, size_t(n));
        blendbytes(dst, scratch.data(), scratch.data() + b, n - b, bitsperpixel);
        std::memcpy(dst + n - b, dst + n - 2 * b, size_t(b));
    }
}

void tgfxwrapdoubler::render() {
    if (target->takechanged()) countdown = target->numpages();
    const int n = 2 * width * bytesperpixel;
    uint8_t* t = target->surface;
    const ptrdiff_t tp = target->pitch;
    for (int y = height - 1; y >= 0; --y) {
        uint8_t* line0 = t + ptrdiff_t(2 * y) * tp;
        uint8_t* line1 = line0 + tp;
        const uint8_t* src = page.data() + size_t(y) * size_t(linepitch);
        // A surface in video memory is never read back: the doubled lines stay in scratch lines.
        uint8_t* cur = targetreadable ? line0 : keep[y & 1].data();
        doubleline(cur, src);
        if (!targetreadable) std::memcpy(line0, cur, size_t(n));
        if (scanlines100) {
            if (countdown > 0) std::memset(line1, 0, size_t(n));
        } else if (scanlines50) {
            blendbytes(line1, cur, zeroline.data(), n, bitsperpixel);
        } else if (vblend) {
            const uint8_t* below = y == height - 1  ? cur
                                   : targetreadable ? line0 + 2 * tp
                                                    : keep[(y + 1) & 1].data();
            blendbytes(line1, cur, below, n, bitsperpixel);
        } else {
            std::memcpy(line1, cur, size_t(n));
        }
    }
    if (countdown > 0) --countdown;
}

} // namespace yub
