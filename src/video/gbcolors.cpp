/*
 * Turns 15-bit GBC colours into 24-bit output colours through precomputed tables, and converts DMG
 * colour schemes to and from text. buildcolortables fills the tables from gamma, saturation and
 * whitepoint, and gbcolor then just looks values up, so a changed setting has no effect until the
 * tables are rebuilt. Intermediate values run from 0 to 4095 to keep rounding errors small.
 */
#include "video/gbcolors.h"
#include "common/hex.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace yub {

namespace {
long nearest(double x) { return std::lrint(x); } // halves to even in the default rounding mode
} // namespace

// Red sits in the low byte, so "red" starts with 0xC0C0FF. defaultdmgscheme takes the first entry,
// so reordering the list changes the default.
const std::array<tcolorpreset, 12> colorpresets = {{
    {{0xD0F8E0, 0x70C088, 0x566834, 0x201808}, "YUB (lcd green)"},
    {{0xE8E8E8, 0xA0A0A0, 0x585858, 0x101010}, "grey"},
    {{0xCCFCE8, 0x90D4AC, 0x708C54, 0x382C14}, "YUB 0.3"},
    {{0x88E0F8, 0x58B0D8, 0x387898, 0x183848}, "no$gmb (brown)"},
    {{0x81B500, 0x719A00, 0x4A6900, 0x3B4F00}, "gameboy light"},
    {{0xB0EDEC, 0x18BBBB, 0x006E6B, 0x003710}, "gameboy kiosk"},
    {{0xCEEFFF, 0x4A94DE, 0x2129AD, 0x521831}, "super gameboy"},
    {{0x50D050, 0x40A040, 0x307030, 0x204020}, "KiGB (green)"},
    {{0x78F0F8, 0x48A8B0, 0x306868, 0x102020}, "yellow"},
    {{0xC0C0FF, 0x6060FF, 0x0000C0, 0x000060}, "red"},
    {{0xFFC0C0, 0xFF605F, 0xC00000, 0x600000}, "blue"},
    {{0xFFFFFF, 0xB0B0B0, 0x686868, 0x000000}, "greys high contrast"},
}};

tgbcolors::tgbcolors() : mix(3 * 3 * 4096) { buildcolortables(); }

void tgbcolors::buildcolortables() {
    for (int c = 0; c < 32; ++c) level[c] = uint16_t(nearest(c / 31.0 * 4095));
    const double g = gamma == 0 ? 1.0 : gamma;
    for (int v = 0; v < 4096; ++v) {
        const double x = v / 4095.0;
        output[v] = uint8_t(nearest(x * 255));
        gammatab[v] = uint16_t(std::min(4095L, nearest(std::pow(x, 1 / g) * 4095)));
        // An S-curve: the GBC screen crushes the darks and the lights.
        const double s = x < 0.5 ? 0.5 * std::pow(2 * x, 1.5) : 1 - 0.5 * std::pow(2 * (1 - x), 1.5);
        // The scale and offset clip the dark end while white still lands exactly on the top: s = 1
        // gives 4176 - 81 = 4095, and s below about 0.019 gives 0.
        contrast[v] = uint16_t(std::max(0L, nearest(s * 4176) - 81));
    }
    // Mixing: green bleeds from red and blue on the GBC screen; saturation pulls towards luma.
    static const double w[3] = {0.299, 0.587, 0.114};
    static const double m[3][3] = {{1, 0.05, 0}, {0, 0.65, 0}, {0, 0.3, 1}};
    double a[3], b[3], p[3];
    // The columns of m each add up to 1, and so do the weights in w. An input of full white
    // therefore yields the white point whatever the saturation; at saturation 1 the b terms
    // vanish, at 0 the three outputs share one luma.
    for (int i = 0; i < 3; ++i) {
        a[i] = w[i] + (1 - w[i]) * saturation;
        b[i] = (1 - saturation) * w[i];
        p[i] = ((whitepoint >> (8 * i)) & 0xFF) / 255.0;
    }
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            const double f = p[i] * (m[k][i] * a[i] + m[k][i1] * b[i1] + m[k][i2] * b[i2]);
            for (int h = 0; h < 4096; ++h) mix[size_t((k * 3 + i) * 4096 + h)] = uint32_t(nearest(f * h));
        }
}

uint32_t tgbcolors::gbcolor(uint32_t c) const {
    uint32_t in[3] = {level[c & 31], level[(c >> 5) & 31], level[(c >> 10) & 31]};
    // Without correction this is plain scaling: a component of 16 has level 2114 and comes out as
    // 132.
    if (!applycorrection) return output[in[0]] | output[in[1]] << 8 | uint32_t(output[in[2]]) << 16;
    for (auto& v : in) v = contrast[v];
    uint32_t result = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t v = 0;
        for (int k = 0; k < 3; ++k) v += mix[size_t((k * 3 + i) * 4096) + in[k]];
        // The three mix entries are rounded separately, so their sum can pass 4095 and must be
        // capped before it indexes gammatab.
        result |= uint32_t(output[gammatab[std::min(v, 4095u)]]) << (8 * i);
    }
    return result;
}

tdmgscheme schemefrompreset(const tcolorpreset& p) {
    tdmgscheme s;
    s.name = p.name;
    // The four shades repeat for BG, window, OBP0 and OBP1. lcdoff stays empty, so blankcolor
    // falls back to the first shade.
    for (int i = 0; i < 16; ++i) s.colors[i] = p.colors[i & 3];
    return s;
}

tdmgscheme defaultdmgscheme() { return schemefrompreset(colorpresets[0]); }

namespace {
// Reads six hex digits and the "." after them. On failure v may hold a partial value, so callers
// must not use it.
bool hex6(const std::string& t, size_t at, uint32_t& v) {
    if (at + 7 > t.size() || t[at + 6] != '.') return false;
    v = 0;
    for (size_t i = at; i < at + 6; ++i) {
        const char c = t[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    return true;
}
} // namespace

std::optional<tdmgscheme> parsecolorscheme(const std::string& text) {
    // 16 fields of 7 characters make 112: a line of that length has no room for a name.
    if (text.size() <= 112) return std::nullopt;
    tdmgscheme s;
    for (int i = 0; i < 16; ++i)
        if (!hex6(text, size_t(i) * 7, s.colors[i])) return std::nullopt;
    size_t at = 112;
    uint32_t off;
    // The 17th field is recognised by its form alone; when it does not parse, the name starts at
    // 112 instead of 119.
    if (hex6(text, at, off)) s.lcdoff = off, at += 7;
    s.name = text.substr(at);
    return s;
}

std::string formatcolorscheme(const tdmgscheme& s) {
    std::string out;
    char buf[16];
    for (uint32_t c : s.colors) std::snprintf(buf, sizeof buf, "%06X.", c & 0xFFFFFF), out += buf;
    if (s.lcdoff) std::snprintf(buf, sizeof buf, "%06X.", *s.lcdoff & 0xFFFFFF), out += buf;
    return out + s.name;
}

std::optional<uint32_t> parsereflectorcolor(const std::string& text) {
    const auto v = parsehex(text, 8);
    if (!v) return std::nullopt;
    // Digits above the low six are dropped: FF112233 becomes 112233.
    return uint32_t(*v) & 0xFFFFFF;
}

} // namespace yub
