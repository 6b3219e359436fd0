#include "debugger/memsearch.h"
#include "debugger/assembler.h"
#include <array>
#include <charconv>

namespace yub {

tmemorypattern parsememorypattern(std::string_view text) {
    tmemorypattern p;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) {
        p.error = "nothing to search for";
        return p;
    }
    if (text.front() == '#') {
        text.remove_prefix(1);
        bool word = false;
        if (text.size() > 2 &&
            (text.substr(text.size() - 2) == ":w" || text.substr(text.size() - 2) == ":W")) {
            word = true;
            text.remove_suffix(2);
        }
        uint64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > 0xFFFFFFFFu) {
            p.error = "not a value from 0 to 4294967295";
            return p;
        }
        const size_t n = word ? 2 : v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
        if (word && v > 0xFFFF) {
            p.error = "a word holds at most 65535";
            return p;
        }
        for (size_t i = 0; i < n; ++i) p.bytes.push_back(uint8_t(v >> (8 * i)));
        return p;
    }
    const trawbytes raw = parsebytes(text);
    if (raw.missingendquote)
        p.error = "missing end quote";
    else if (raw.bytes.empty())
        p.error = "not bytes (3E 05), a text in quotes or a value (#1234)";
    else
        p.bytes = raw.bytes;
    return p;
}

std::optional<uint16_t> findinmemory(const std::vector<uint8_t>& pattern, uint16_t from, bool forward,
                                     const std::function<uint8_t(uint16_t)>& read) {
    if (pattern.empty() || pattern.size() > 0x10000) return std::nullopt;
    // The address space read once, so a match that runs past 0xFFFF is compared without re-reading.
    std::vector<uint8_t> memory(0x10000);
    for (uint32_t a = 0; a < 0x10000; ++a) memory[a] = read(uint16_t(a));
    auto matches = [&](uint32_t at) {
        if (at + pattern.size() > 0x10000) return false;
        for (size_t i = 0; i < pattern.size(); ++i)
            if (memory[at + i] != pattern[i]) return false;
        return true;
    };
    for (uint32_t step = 1; step <= 0x10000; ++step) {
        const uint32_t at = forward ? (from + step) & 0xFFFF : (from + 0x10000 - step) & 0xFFFF;
        if (matches(at)) return uint16_t(at);
    }
    return std::nullopt;
}

} // namespace yub
