#include "cheats/cheatcodes.h"

namespace yub {

namespace {

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the digits of text at the given positions, most significant first; -1 when any is
// no upper-case hexadecimal digit.
int32_t hexat(std::string_view text, std::initializer_list<size_t> at) {
    int32_t v = 0;
    for (size_t i : at) {
        const int d = i < text.size() ? hexdigit(text[i]) : -1;
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v;
}

const char* const digits = "0123456789ABCDEF";

std::string hex2(int32_t v) { return {digits[(v >> 4) & 15], digits[v & 15]}; }

} // namespace

std::string normalisecode(std::string_view text) {
    std::string d;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
        if (hexdigit(c) < 0) return {};
        d += c;
    }
    if (d.size() == 6) return d.substr(0, 3) + "-" + d.substr(3);
    if (d.size() == 8) return d;
    if (d.size() == 9) return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
    return {};
}

std::optional<tcheatcode> decodecode(std::string_view c) {
    tcheatcode r;
    r.code = std::string(c);
    if (c.size() == 8) {
        r.ramcode = true;
        r.value = hexat(c, {2, 3});
        r.address = hexat(c, {6, 7, 4, 5});
        if (hexat(c, {0, 1}) < 0 || r.value < 0 || r.address < 0) return std::nullopt;
        return r;
    }
    if ((c.size() != 7 && c.size() != 11) || c[3] != '-' || (c.size() == 11 && c[7] != '-'))
        return std::nullopt;
    r.value = hexat(c, {0, 1});
    const int32_t a = hexat(c, {6, 2, 4, 5});
    if (r.value < 0 || a < 0) return std::nullopt;
    r.address = (a & 0x7FFF) ^ 0x7000;
    if (c.size() == 11) {
        const int32_t g = hexat(c, {8}), h = hexat(c, {9}), cmp = hexat(c, {8, 10});
        if (g < 0 || h < 0 || cmp < 0) return std::nullopt;
        if ((g ^ h) < 1 || (g ^ h) > 7) {
            const int32_t rotated = ((cmp >> 2) | (cmp << 6)) & 0xFF;
            r.compare = rotated ^ 0xBA;
        }
    }
    return r;
}

tcheatcode encodecode(int32_t address, int32_t compare, int32_t value) {
    tcheatcode r;
    address &= 0xFFFF, value &= 0xFF;
    r.address = address, r.value = value;
    if (address > 0x7FFF) {
        r.ramcode = true;
        r.code = "01" + hex2(value) + hex2(address & 0xFF) + hex2(address >> 8);
        return r;
    }
    r.code = hex2(value) + digits[(address >> 8) & 15] + "-" + digits[(address >> 4) & 15] +
             digits[address & 15] + digits[((address >> 12) & 15) ^ 15];
    if (compare >= 0) {
        compare &= 0xFF;
        r.compare = compare;
        const int32_t x = compare ^ 0xBA;
        const int32_t rotated = ((x << 2) | (x >> 6)) & 0xFF;
        r.code += std::string("-") + digits[rotated >> 4] + digits[(rotated >> 4) ^ 8] + digits[rotated & 15];
    }
    return r;
}

} // namespace yub
