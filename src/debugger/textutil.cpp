#include "debugger/textutil.h"
#include "common/hex.h"
#include <algorithm>
#include <cctype>

namespace yub {

std::optional<uint64_t> readhex(std::string_view text) {
    if (text.starts_with('$')) text.remove_prefix(1);
    return parsehex(text, 16);
}

std::optional<uint64_t> prefixednumber(std::string_view text) {
    if (text.starts_with('$')) return parsehex(text.substr(1), 16);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parsehex(text.substr(2), 16);
    return std::nullopt;
}

std::optional<uint64_t> barenumber(std::string_view text) {
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
    return parsehex(text, 16);
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string hexdigits(uint64_t value, int digits, std::string_view prefix) {
    static constexpr char d[] = "0123456789ABCDEF";
    int n = 1;
    while (n < 16 && value >> (4 * n)) ++n;
    n = std::max(n, digits);
    std::string r(prefix);
    for (int i = n - 1; i >= 0; --i) r += i < 16 ? d[(value >> (4 * i)) & 15] : '0';
    return r;
}

} // namespace yub
