#include "video/gfxoutpal.h"
#include <algorithm>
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
    forgetshown();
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
        // The surface holds the indices themselves: its lines stay right whatever the colours.
        palpending = true;
        return;
    }
    const tgfxwrap& g = *gfx;
    bool changed = false;
    for (int i = std::max(first, 0); i < first + count && i < 256; ++i) {
        const uint32_t c = colors[size_t(i)];
        const uint32_t r = c & 0xFF, gr = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        const uint32_t v = (r >> (8 - g.redbits)) << g.redshift | (gr >> (8 - g.greenbits)) << g.greenshift |
                           (b >> (8 - g.bluebits)) << g.blueshift;
        changed |= v != converted[size_t(i)];
        converted[size_t(i)] = v;
    }
    // Programs write their palettes again every frame, mostly with the colours they had.
    if (changed) forgetshown();
}

void tgfxoutpalwrapped::setscreensize(int w, int h) {
    width = w, height = h;
    if (gfx && gfx->width == 0) gfx->setscreensize(w, h);
    linebuffer.assign(size_t(w), 0);
    shown.assign(size_t(w) * size_t(std::max(h, 0)), 0);
    shownvalid.assign(size_t(std::max(h, 0)), 0);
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
    if (!gfx->keepspixels || framestart != shownframe || gfx->pitch != shownpitch ||
        gfx->surfacegeneration != showngeneration) {
        forgetshown();
        shownframe = framestart, shownpitch = gfx->pitch, showngeneration = gfx->surfacegeneration;
    }
    inframe = true;
}

uint8_t* tgfxoutpalwrapped::getline(int y) {
    if (!inframe || y < 0 || y >= height) return nullptr;
    if (mode8 && !nodirect8) {
        shownvalid[size_t(y)] = 0; // written past the record
        return framestart + ptrdiff_t(y) * gfx->pitch;
    }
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
// A line of DMG colours uses at most 16 neighbouring entries (BG, window and both object palettes
// are entries 4 to 19): those 16 colours sit in two registers and each group of eight pixels is
// two in-register permutes and a blend. No gather: a gather of eight is microcoded on many hosts
// and was the single largest cost of a DMG frame there, while a permute is one fast instruction
// everywhere. Lines whose indices spread wider take the plain lookup.
[[gnu::target("avx2")]] void convertpermute(uint8_t* dst, const uint8_t* sp, const uint32_t* conv, int n) {
    int x = 0, lo = 255, hi = 0;
    if (n >= 16) {
        __m128i mn = _mm_set1_epi8(-1), mx = _mm_setzero_si128();
        for (; x + 16 <= n; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + x));
            mn = _mm_min_epu8(mn, v), mx = _mm_max_epu8(mx, v);
        }
        alignas(16) uint8_t mins[16], maxs[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(mins), mn);
        _mm_store_si128(reinterpret_cast<__m128i*>(maxs), mx);
        for (int i = 0; i < 16; ++i) lo = std::min<int>(lo, mins[i]), hi = std::max<int>(hi, maxs[i]);
    }
    for (; x < n; ++x) lo = std::min<int>(lo, sp[x]), hi = std::max<int>(hi, sp[x]);
    if (n < 8 || hi - lo >= 16) return convertplain(dst, sp, conv, n);
    const int base = std::min(lo, 240); // the 16 entries from base stay inside the table
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(conv + base));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(conv + base + 8));
    const __m256i bias = _mm256_set1_epi32(base);
    x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i idx8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + x));
        const __m256i i = _mm256_sub_epi32(_mm256_cvtepu8_epi32(idx8), bias);
        // The permute reads the low three bits; bit 3, moved to the sign bit, picks the register.
        const __m256 a = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, i));
        const __m256 b = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, i));
        const __m256 px = _mm256_blendv_ps(a, b, _mm256_castsi256_ps(_mm256_slli_epi32(i, 28)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_castps_si256(px));
    }
    convertplain(dst + 4 * x, sp + x, conv, n - x);
}
#endif

// Whether n bytes match, the whole run compared without an early exit: the lines compared here are
// usually equal, and a branch per piece cost more than the comparisons it saves.
bool samebytes(const uint8_t* a, const uint8_t* b, int n) {
    uint64_t diff = 0;
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint64_t u, v;
        std::memcpy(&u, a + x, 8);
        std::memcpy(&v, b + x, 8);
        diff |= u ^ v;
    }
    for (; x < n; ++x) diff |= uint64_t(a[x] ^ b[x]);
    return diff == 0;
}

} // namespace

void convertline32(uint8_t* dst, const uint8_t* src, const uint32_t* conv, int n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return convertpermute(dst, src, conv, n);
#endif
    convertplain(dst, src, conv, n);
}

void tgfxoutpalwrapped::convertspan(uint8_t* dst, const uint8_t* src, int n) {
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
}

void tgfxoutpalwrapped::lineend() {
    if (currentline < 0) return;
    uint8_t* dst = framestart + ptrdiff_t(currentline) * gfx->pitch;
    const uint8_t* src = linebuffer.data();
    const int n = width;
    uint8_t* last = &shown[size_t(currentline) * size_t(n)];
    uint8_t& valid = shownvalid[size_t(currentline)];
    if (!valid) {
        convertspan(dst, src, n);
        std::memcpy(last, src, size_t(n));
        valid = 1;
    } else if (samebytes(last, src, n)) {
        // Most lines of most frames: one pass over the line without a branch per piece.
    } else {
        // Only the span from the first to the last 16-pixel piece that changed, in one conversion:
        // a moving sprite or a counter touches one or two pieces, a scrolled line all of them. The
        // compare is two 64-bit words a piece, inline (a memcmp call per piece cost more).
        int first = -1, end = 0, x = 0;
        for (; x + 16 <= n; x += 16) {
            uint64_t a[2], b[2];
            std::memcpy(a, last + x, 16);
            std::memcpy(b, src + x, 16);
            if (((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0) continue;
            if (first < 0) first = x;
            end = x + 16;
        }
        if (x < n && std::memcmp(last + x, src + x, size_t(n - x)) != 0) {
            if (first < 0) first = x;
            end = n;
        }
        if (first >= 0) {
            convertspan(dst + ptrdiff_t(first) * gfx->bytesperpixel, src + first, end - first);
            std::memcpy(last + first, src + first, size_t(end - first));
        }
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
