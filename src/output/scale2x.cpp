// Scale2x: a corner of the doubled pixel takes the colour of its two edge neighbours when they
// agree and the opposite neighbours do not, which rounds off staircase edges.
#include "output/filters.h"
#include <cstring>

namespace yub {

namespace {

template <int B> inline uint32_t load(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, B);
    return v;
}

template <int B>
void scale2xrow(uint8_t* out0, uint8_t* out1, const uint8_t* above, const uint8_t* line, const uint8_t* below,
                int width) {
    for (int x = 0; x < width; ++x) {
        const uint32_t E = load<B>(line + x * B), b = load<B>(above + x * B), h = load<B>(below + x * B);
        uint32_t d, f;
        if (x == 0) {
            // The first column compares with pixel 1 on both sides, so it is never smoothed.
            d = f = width > 1 ? load<B>(line + B) : E;
        } else {
            d = load<B>(line + (x - 1) * B);
            f = x == width - 1 ? E : load<B>(line + (x + 1) * B);
        }
        const uint32_t e0 = (d == b && b != f && d != h) ? d : E;
        const uint32_t e1 = (b == f && b != d && f != h) ? f : E;
        const uint32_t e2 = (d == h && d != b && h != f) ? d : E;
        const uint32_t e3 = (h == f && d != h && b != f) ? f : E;
        std::memcpy(out0 + 2 * x * B, &e0, B), std::memcpy(out0 + (2 * x + 1) * B, &e1, B);
        std::memcpy(out1 + 2 * x * B, &e2, B), std::memcpy(out1 + (2 * x + 1) * B, &e3, B);
    }
}

} // namespace

void tgfxwrapscale2x::init() {
    tgfxwrapdoublerbase::init();
    switch (bitsperpixel) {
        case 32: row = scale2xrow<4>; break;
        case 24: row = scale2xrow<3>; break;
        case 16: row = scale2xrow<2>; break;
        case 8: row = scale2xrow<1>; break;
        default: throw tgfxerror("unsupported bpp " + std::to_string(bitsperpixel));
    }
}

void tgfxwrapscale2x::render() {
    uint8_t* t = target->surface;
    const ptrdiff_t tp = target->pitch;
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = page.data() + size_t(y) * size_t(linepitch);
        const uint8_t* above = y > 0 ? line - linepitch : line;
        const uint8_t* below = y < height - 1 ? line + linepitch : line;
        uint8_t* out0 = t + ptrdiff_t(2 * y) * tp;
        row(out0, out0 + tp, above, line, below, width);
    }
}

} // namespace yub
