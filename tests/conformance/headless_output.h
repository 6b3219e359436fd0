// What yub-headless prints at exit, parsed: the serial text, the registers, the breakpoint, the
// peeked memory and the frame count. Lines it does not know are ignored.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yub::conf {

struct Regs {
    uint16_t af = 0, bc = 0, de = 0, hl = 0, sp = 0, pc = 0;
};

struct HeadlessOutput {
    std::optional<std::string> serial; // the bytes sent, escapes decoded
    std::optional<Regs> regs;
    std::optional<uint16_t> breakpoint_pc;
    std::map<uint32_t, std::vector<uint8_t>> peeks; // by start address
    std::optional<long> frames;

    // The byte at addr from any peek that covers it.
    std::optional<uint8_t> byte_at(uint32_t addr) const;
    // Bytes from addr up to the end of the peek that covers addr; empty when none does.
    std::vector<uint8_t> bytes_from(uint32_t addr) const;
};

// Turns "\xNN" escapes back into bytes; other text stays as it is.
std::string decode_serial(std::string_view text);

HeadlessOutput parse_headless_output(std::string_view text);

} // namespace yub::conf
