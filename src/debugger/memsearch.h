// Searching memory as the memory view shows it: a byte sequence ("3E 05", "3E05"), a text in
// quotes ("\"SCORE\"", matched byte for byte), or a value ("#1234": decimal, stored little-endian
// in as few bytes as it needs, "#1234:w" as a word).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yub {

struct tmemorypattern {
    std::vector<uint8_t> bytes; // empty: unreadable, with the reason in error
    std::string error;
};

// The bytes a search text stands for.
tmemorypattern parsememorypattern(std::string_view text);

// The address of the next match after from (forward) or before it (backward), wrapping around the
// 64 KiB address space once; none when the pattern occurs nowhere. read: a byte of the address
// space, without side effects.
std::optional<uint16_t> findinmemory(const std::vector<uint8_t>& pattern, uint16_t from, bool forward,
                                     const std::function<uint8_t(uint16_t)>& read);

} // namespace yub
