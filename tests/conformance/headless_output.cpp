/*
 * Turns the text output of a run into a HeadlessOutput, one line at a time, choosing the field by
 * the line's prefix. Fields stay unset when their line is absent or cannot be parsed, so a reader
 * can tell missing data from a zero or an empty text. Peeked memory is kept as blocks by start
 * address, which byte_at and bytes_from then search by absolute address.
 */
#include "headless_output.h"

#include <charconv>

namespace yub::conf {

namespace {

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes bare digits without a 0x prefix. The limit of eight digits keeps the value within 32 bits,
// so the shift never loses a digit: "1F" goes from 1 to 1 << 4 | 15 = 31.
std::optional<uint32_t> parse_hex(std::string_view s) {
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d = hexdigit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return v;
}

// "AF=0180 BC=0013 ..." -> the six register pairs; all six are required.
std::optional<Regs> parse_regs(std::string_view s) {
    Regs r;
    struct Field {
        const char* name;
        uint16_t* dst;
    } fields[] = {{"AF", &r.af}, {"BC", &r.bc}, {"DE", &r.de}, {"HL", &r.hl}, {"SP", &r.sp}, {"PC", &r.pc}};
    // Each pair is searched for by name, so their order in the line does not matter; the value
    // runs to the next blank or the end.
    for (auto& f : fields) {
        std::string key = std::string(f.name) + "=";
        size_t at = s.find(key);
        if (at == std::string_view::npos) return std::nullopt;
        auto rest = s.substr(at + key.size());
        auto v = parse_hex(rest.substr(0, rest.find(' ')));
        if (!v || *v > 0xFFFF) return std::nullopt;
        *f.dst = uint16_t(*v);
    }
    return r;
}

} // namespace

// The test addr >= start must come first, since the unsigned subtraction would wrap below start.
// Four bytes peeked at A000 answer for A000 to A003. Where peeks overlap, the one with the lowest
// start wins.
std::optional<uint8_t> HeadlessOutput::byte_at(uint32_t addr) const {
    for (auto& [start, bytes] : peeks)
        if (addr >= start && addr - start < bytes.size()) return bytes[addr - start];
    return std::nullopt;
}

// Stops at the end of that one peek, even if another continues where it ends.
std::vector<uint8_t> HeadlessOutput::bytes_from(uint32_t addr) const {
    for (auto& [start, bytes] : peeks)
        if (addr >= start && addr - start < bytes.size())
            return std::vector<uint8_t>(bytes.begin() + (addr - start), bytes.end());
    return {};
}

std::string decode_serial(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs all four characters: "\x41" becomes the byte 0x41, while a cut-off "\x4"
        // is copied unchanged. The i += 3 skips the rest of the escape, the loop adds the last
        // step.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexdigit(text[i + 2]) >= 0 &&
            hexdigit(text[i + 3]) >= 0) {
            out += char(hexdigit(text[i + 2]) << 4 | hexdigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

HeadlessOutput parse_headless_output(std::string_view text) {
    HeadlessOutput out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        auto starts = [&](std::string_view p) { return line.substr(0, p.size()) == p; };
        // A bare "serial:" sets an empty text rather than leaving the field unset; judge_serial
        // gives the two cases different reasons.
        if (starts("serial: ") || line == "serial:") {
            out.serial = decode_serial(line.size() > 8 ? line.substr(8) : std::string_view());
        } else if (starts("regs: ")) {
            out.regs = parse_regs(line.substr(6));
        } else if (starts("breakpoint: PC=")) {
            if (auto v = parse_hex(line.substr(15)); v && *v <= 0xFFFF) out.breakpoint_pc = uint16_t(*v);
        } else if (starts("peek ")) {
            auto rest = line.substr(5);
            size_t colon = rest.find(':');
            if (colon == std::string_view::npos) continue;
            auto addr = parse_hex(rest.substr(0, colon));
            if (!addr) continue;
            std::vector<uint8_t> bytes;
            auto data = rest.substr(colon + 1);
            size_t p = 0;
            bool ok = true;
            while (p < data.size()) {
                while (p < data.size() && data[p] == ' ') ++p;
                size_t q = data.find(' ', p);
                auto tok = data.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
                // Reached when only blanks were left, so trailing blanks do not spoil the peek.
                if (tok.empty()) break;
                auto v = parse_hex(tok);
                if (!v || *v > 0xFF) {
                    // One bad token discards the whole peek: skipping just that token would shift
                    // the later bytes to wrong addresses.
                    ok = false;
                    break;
                }
                bytes.push_back(uint8_t(*v));
                p = q == std::string_view::npos ? data.size() : q;
            }
            if (ok) out.peeks[*addr] = std::move(bytes);
        } else if (starts("frames: ")) {
            long n = 0;
            auto num = line.substr(8);
            if (std::from_chars(num.data(), num.data() + num.size(), n).ec == std::errc()) out.frames = n;
        }
    }
    return out;
}

} // namespace yub::conf
