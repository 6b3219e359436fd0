#include "video/gfxoutpal.h"
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace yub {

void tgfxoutpalwrapped::readformat() {
    const tgfxwrap& g = *gfx;
    mode32 = g.bitsperpixel >= 24 && g.redshift == 16 && g.greenshift == 8 && g.blueshift == 0 &&
             g.redbits == 8 && g.greenbits == 8 && g.bluebits == 8;
    mode16 = g.bitsperpixel == 16 && g.redshift == 11 && g.redbits == 5 && g.greenshift == 5 &&
             g.greenbits == 6 && g.blueshift == 0 && g.bluebits == 5;
    mode8 = g.bitsperpixel == 8;
    if (!mode32 && !mode16 && !mode8) throw tgfxerror("gfxoutpalwrapped: unsupported pixel format");
}

void tgfxoutpalwrapped::init() {
    readformat();
    gfx->formatchanged = [this] {
        readformat();
        setpalrange(0, 256);
    };
    setpalrange(0, 256);
}

void tgfxoutpalwrapped::setpalrange(int first, int count) {
    if (mode8) {
        palpending = true;
        return;
    }
    const tgfxwrap& g = *gfx;
    for (int i = first; i < first + count && i < 256; ++i) {
        const uint32_t c = colors[size_t(i)];
        const uint32_t r = c & 0xFF, gr = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        converted[size_t(i)] = (r >> (8 - g.redbits)) << g.redshift |
                               (gr >> (8 - g.greenbits)) << g.greenshift |
                               (b >> (8 - g.bluebits)) << g.blueshift;
    }
}

void tgfxoutpalwrapped::setscreensize(int w, int h) {
    width = w, height = h;
    if (gfx && gfx->width == 0) gfx->setscreensize(w, h);
    linebuffer.assign(size_t(w), 0);
}

void tgfxoutpalwrapped::framebegin() {
    if (inframe) frameend();
    if (linebuffer.empty()) throw tgfxerror("gfxout: scanlinebuf not allocated (need to call setscreensize)");
    if (palpending) {
        uint8_t table[1024];
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = colors[size_t(i)];
            table[4 * i] = uint8_t(c), table[4 * i + 1] = uint8_t(c >> 8),
                      table[4 * i + 2] = uint8_t(c >> 16);
            table[4 * i + 3] = 0;
        }
        gfx->setpal(table);
        palpending = false;
    }
    currentline = -1;
    if (!gfx->surface) gfx->framebegin();
    framestart = gfx->surface + ptrdiff_t(ypos) * gfx->pitch + ptrdiff_t(xpos) * gfx->bytesperpixel;
    inframe = true;
}

uint8_t* tgfxoutpalwrapped::getline(int y) {
    if (!inframe || y < 0 || y >= height) return nullptr;
    if (mode8 && !nodirect8) return framestart + ptrdiff_t(y) * gfx->pitch;
    lineend();
    currentline = y;
    return linebuffer.data();
}

namespace {

// Palette indices to 32-bit pixels. The surface is raw bytes of any alignment: the stores are
// byte copies (one move each), and restrict keeps the compiler from reloading the table.
void convertplain(uint8_t* __restrict d, const uint8_t* __restrict sp, const uint32_t* __restrict conv,
                  int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        std::memcpy(d + 4 * x, &conv[sp[x]], 4), std::memcpy(d + 4 * x + 4, &conv[sp[x + 1]], 4);
        std::memcpy(d + 4 * x + 8, &conv[sp[x + 2]], 4), std::memcpy(d + 4 * x + 12, &conv[sp[x + 3]], 4);
    }
    for (; x < n; ++x) std::memcpy(d + 4 * x, &conv[sp[x]], 4);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels per step: widen eight indices and gather their colours from the table.
[[gnu::target("avx2")]] void convertavx2(uint8_t* dst, const uint8_t* sp, const uint32_t* conv, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i idx8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + x));
        const __m256i idx = _mm256_cvtepu8_epi32(idx8);
        const __m256i px = _mm256_i32gather_epi32(reinterpret_cast<const int*>(conv), idx, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), px);
    }
    convertplain(dst + 4 * x, sp + x, conv, n - x);
}
#endif

} // namespace

void convertline32(uint8_t* dst, const uint8_t* src, const uint32_t* conv, int n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return convertavx2(dst, src, conv, n);
#endif
    convertplain(dst, src, conv, n);
}

void tgfxoutpalwrapped::lineend() {
    if (currentline < 0) return;
    uint8_t* dst = framestart + ptrdiff_t(currentline) * gfx->pitch;
    const uint8_t* src = linebuffer.data();
    const int n = width;
    if (mode32 && gfx->bytesperpixel == 4) {
        convertline32(dst, src, converted.data(), n);
    } else if (mode32) {
        for (int x = 0; x < n; ++x) std::memcpy(dst + 3 * x, &converted[src[x]], 3);
    } else if (mode16) {
        for (int x = 0; x < n; ++x) {
            const uint16_t v = uint16_t(converted[src[x]]);
            std::memcpy(dst + 2 * x, &v, 2);
        }
    } else {
        std::memcpy(dst, src, size_t(n));
    }
    currentline = -1;
}

void tgfxoutpalwrapped::frameend() {
    lineend();
    if (!leavelocked && gfx->surface) gfx->frameend();
    inframe = false;
}

void tgfxoutpalwrapped::present() { gfx->drawscreen(); }

} // namespace yub
