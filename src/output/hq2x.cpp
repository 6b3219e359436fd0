// hq2x: each pixel becomes four, each chosen by a rule that the pattern of equal and different
// neighbours selects; the rule table is written for the top-left corner and rotated for the others.
#include "output/filters.h"
#include <cstring>

namespace yub {

namespace {

const uint8_t ruletable[256] = {
    0,  4,  6,  2,  4,  4,  6,  2,  5,  3,  15, 12, 5,  3,  17, 13, 4,  4,  6,  18, 4,  4,  6,  18, 5,  3,
    12, 12, 5,  3,  1,  12, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  17, 13, 5,  3,  16, 14, 4,  4,  6,  18,
    4,  4,  6,  18, 5,  3,  16, 12, 5,  3,  1,  14, 4,  4,  6,  2,  4,  4,  6,  2,  5,  19, 12, 12, 5,  19,
    16, 12, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  16, 12, 5,  3,  16, 12, 4,  4,  6,  2,  4,  4,  6,  2,
    5,  19, 1,  12, 5,  19, 1,  14, 4,  4,  6,  2,  4,  4,  6,  18, 5,  3,  16, 12, 5,  19, 1,  14, 4,  4,
    6,  2,  4,  4,  6,  2,  5,  3,  15, 12, 5,  3,  17, 13, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  16, 12,
    5,  3,  16, 12, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  17, 13, 5,  3,  16, 14, 4,  4,  6,  2,  4,  4,
    6,  2,  5,  3,  16, 13, 5,  3,  1,  14, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  16, 12, 5,  3,  16, 13,
    4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  16, 12, 5,  3,  1,  12, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,
    16, 12, 5,  3,  1,  14, 4,  4,  6,  2,  4,  4,  6,  2,  5,  3,  1,  12, 5,  3,  1,  14,
};

// Weighted averages. 32-bit pixels: every operand is shifted within its bytes first, so no sum
// leaves its byte. 16-bit pixels: the 5-6-5 fields are spread apart with guard bits.
struct mix32 {
    static uint32_t s(uint32_t x, int n) { return (x >> n) & (0xFFu >> n) * 0x01010101u; }
    static uint32_t i1(uint32_t a, uint32_t b) { return 3 * s(a, 2) + s(b, 2); }
    static uint32_t i2(uint32_t a, uint32_t b, uint32_t c) {
        return (s(a, 1) & 0x7E7E7E7E) + s(b, 2) + s(c, 2);
    }
    static uint32_t i6(uint32_t a, uint32_t b, uint32_t c) {
        return 5 * s(a, 3) + (s(b, 2) & 0x3E3E3E3E) + s(c, 3);
    }
    static uint32_t i7(uint32_t a, uint32_t b, uint32_t c) { return 6 * s(a, 3) + s(b, 3) + s(c, 3); }
    static uint32_t i9(uint32_t a, uint32_t b, uint32_t c) {
        return (s(a, 2) & 0x3E3E3E3E) + 3 * s(b, 3) + 3 * s(c, 3);
    }
    static uint32_t i10(uint32_t a, uint32_t b, uint32_t c) { return 14 * s(a, 4) + s(b, 4) + s(c, 4); }
};

struct mix16 {
    static uint32_t spread(uint32_t p) { return (p | p << 16) & 0x07E0F81F; }
    static uint32_t pack(uint32_t v) {
        v &= 0x07E0F81F;
        return (v | v >> 16) & 0xFFFF;
    }
    static uint32_t w(uint32_t a, int wa, uint32_t b, int wb, uint32_t c, int wc, int shift) {
        return pack((spread(a) * wa + spread(b) * wb + spread(c) * wc) >> shift);
    }
    static uint32_t i1(uint32_t a, uint32_t b) { return w(a, 3, b, 1, 0, 0, 2); }
    static uint32_t i2(uint32_t a, uint32_t b, uint32_t c) { return w(a, 2, b, 1, c, 1, 2); }
    static uint32_t i6(uint32_t a, uint32_t b, uint32_t c) { return w(a, 5, b, 2, c, 1, 3); }
    static uint32_t i7(uint32_t a, uint32_t b, uint32_t c) { return w(a, 6, b, 1, c, 1, 3); }
    static uint32_t i9(uint32_t a, uint32_t b, uint32_t c) { return w(a, 2, b, 3, c, 3, 3); }
    static uint32_t i10(uint32_t a, uint32_t b, uint32_t c) { return w(a, 14, b, 1, c, 1, 4); }
};

template <class M>
inline uint32_t applyrule(int rule, uint32_t e, uint32_t c, uint32_t u, uint32_t l, uint32_t r, uint32_t d) {
    switch (rule) {
        case 0: return e;
        case 1: return M::i1(e, c);
        case 2: return M::i1(e, l);
        case 3: return M::i1(e, u);
        case 4: return M::i2(e, l, u);
        case 5: return M::i2(e, c, u);
        case 6: return M::i2(e, c, l);
        case 7: return M::i6(e, u, l);
        case 8: return M::i6(e, l, u);
        case 9: return M::i7(e, l, u);
        case 10: return M::i9(e, l, u);
        case 11: return M::i10(e, l, u);
        case 12: return l != u ? e : M::i2(e, l, u);
        case 13: return l != u ? e : M::i9(e, l, u);
        case 14: return l != u ? e : M::i10(e, l, u);
        case 15: return l != u ? M::i1(e, c) : M::i2(e, l, u);
        case 16: return l != u ? M::i1(e, c) : M::i7(e, l, u);
        case 17: return l != u ? M::i1(e, c) : M::i9(e, l, u);
        case 18: return r != u ? M::i1(e, l) : M::i6(e, u, l);
        default: return d != l ? M::i1(e, u) : M::i6(e, l, u);
    }
}

// Rows as 32-bit values with the edge pixel repeated on both sides, so the first and the last
// column see their missing neighbours equal to themselves.
template <class M, int B>
void hq2xrow(uint8_t* out0, uint8_t* out1, const uint32_t* a, const uint32_t* m, const uint32_t* b, int width,
             const uint8_t* rot) {
    for (int x = 0; x < width; ++x) {
        const uint32_t w1 = a[x], w2 = a[x + 1], w3 = a[x + 2], w4 = m[x], w5 = m[x + 1], w6 = m[x + 2];
        const uint32_t w7 = b[x], w8 = b[x + 1], w9 = b[x + 2];
        int p = (w1 != w5) | (w2 != w5) << 1 | (w3 != w5) << 2 | (w4 != w5) << 3 | (w6 != w5) << 4 |
                (w7 != w5) << 5 | (w8 != w5) << 6 | (w9 != w5) << 7;
        const uint32_t tl = applyrule<M>(ruletable[p], w5, w1, w2, w4, w6, w8);
        p = rot[p];
        const uint32_t tr = applyrule<M>(ruletable[p], w5, w3, w6, w2, w8, w4);
        p = rot[p];
        const uint32_t br = applyrule<M>(ruletable[p], w5, w9, w8, w6, w4, w2);
        p = rot[p];
        const uint32_t bl = applyrule<M>(ruletable[p], w5, w7, w4, w8, w2, w6);
        std::memcpy(out0 + 2 * x * B, &tl, B), std::memcpy(out0 + (2 * x + 1) * B, &tr, B);
        std::memcpy(out1 + 2 * x * B, &bl, B), std::memcpy(out1 + (2 * x + 1) * B, &br, B);
    }
}

} // namespace

void tgfxwraphq2x::init() {
    tgfxwrapdoublerbase::init();
    if (bitsperpixel != 32 && bitsperpixel != 16)
        throw tgfxerror("unsupported bpp " + std::to_string(bitsperpixel));
    // Turning the neighbourhood a quarter clockwise moves each neighbour's bit to a new place.
    static const int from[8] = {2, 4, 7, 1, 6, 0, 3, 5};
    for (int p = 0; p < 256; ++p) {
        int r = 0;
        for (int i = 0; i < 8; ++i) r |= ((p >> from[i]) & 1) << i;
        rotate[size_t(p)] = uint8_t(r);
    }
    rows.assign(size_t(width + 2) * 3, 0);
}

void tgfxwraphq2x::render() {
    const int w = width;
    uint32_t* ext[3] = {rows.data(), rows.data() + (w + 2), rows.data() + 2 * (w + 2)};
    auto fill = [&](uint32_t* dst, int y) {
        const uint8_t* src = page.data() + size_t(y) * size_t(linepitch);
        for (int x = 0; x < w; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, src + x * bytesperpixel, size_t(bytesperpixel));
            // The unused top byte of a 32-bit pixel must not make equal colours differ.
            dst[x + 1] = bytesperpixel == 4 ? v & 0xFFFFFF : v;
        }
        dst[0] = dst[1], dst[w + 1] = dst[w];
    };
    uint8_t* t = target->surface;
    const ptrdiff_t tp = target->pitch;
    fill(ext[1], 0);
    std::memcpy(ext[0], ext[1], size_t(w + 2) * 4);
    for (int y = 0; y < height; ++y) {
        if (y < height - 1)
            fill(ext[2], y + 1);
        else
            std::memcpy(ext[2], ext[1], size_t(w + 2) * 4);
        uint8_t* out0 = t + ptrdiff_t(2 * y) * tp;
        if (bitsperpixel == 32)
            hq2xrow<mix32, 4>(out0, out0 + tp, ext[0], ext[1], ext[2], w, rotate.data());
        else
            hq2xrow<mix16, 2>(out0, out0 + tp, ext[0], ext[1], ext[2], w, rotate.data());
        uint32_t* first = ext[0];
        ext[0] = ext[1], ext[1] = ext[2], ext[2] = first;
    }
}

} // namespace yub
