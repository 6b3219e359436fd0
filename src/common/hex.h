// Hexadecimal numbers as users type them and files store them: digits of either case and nothing
// else. Shared by every reader of such text (the debugger, the colour settings, the cheat searcher).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace yub {

// The value of a hexadecimal digit, -1 for any other character.
constexpr int hexdigitvalue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// One to maxdigits hexadecimal digits; none for empty text, a longer one or any other character.
constexpr std::optional<uint64_t> parsehex(std::string_view digits, size_t maxdigits = 16) {
    if (digits.empty() || digits.size() > maxdigits || maxdigits > 16) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        const int d = hexdigitvalue(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | uint64_t(d);
    }
    return v;
}

} // namespace yub
