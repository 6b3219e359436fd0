#include "debugger/watches.h"
#include "debugger/textutil.h"
#include <charconv>

namespace yub {
namespace {

// Names the evaluator reads as registers, flags or counters: a watch of one is that value, not the
// memory at it ("hl" would otherwise read as the byte at HL).
bool evaluatorname(std::string_view text) {
    static constexpr std::string_view names[] = {
        "AF",       "BC",       "DE",       "HL",        "SP",       "PC",         "A",
        "B",        "C",        "D",        "E",         "H",        "L",          "Z",
        "ZERO",     "ZF",       "CARRY",    "CY",        "ALLREGS",  "ROMBANK",    "XRAMBANK",
        "SRAMBANK", "WRAMBANK", "VRAMBANK", "TOTALCLKS", "LASTCLKS", "CLKS2VBLANK"};
    const std::string u = upper(text);
    for (std::string_view n : names)
        if (u == n) return true;
    return false;
}

std::string formatbyte(uint8_t b, twatchformat f) {
    switch (f) {
        case twatchformat::decimal: return std::to_string(b);
        case twatchformat::signeddecimal: return std::to_string(int8_t(b));
        case twatchformat::ascii: return std::string(1, b >= 32 && b < 127 ? char(b) : '.');
        default: return hexdigits(b, 2);
    }
}

std::string formatnumber(uint64_t v, int digits, twatchformat f) {
    switch (f) {
        case twatchformat::decimal: return std::to_string(v);
        case twatchformat::signeddecimal:
            return std::to_string(digits <= 2   ? int64_t(int8_t(v))
                                  : digits <= 4 ? int64_t(int16_t(v))
                                                : int64_t(v));
        default: return hexdigits(v, digits);
    }
}

std::string formatbytes(const std::vector<uint8_t>& bytes, twatchformat f, bool more) {
    std::string t;
    if (f == twatchformat::ascii) {
        t.push_back('"');
        for (uint8_t b : bytes) t.push_back(b >= 32 && b < 127 ? char(b) : '.');
        t.push_back('"');
    } else {
        for (uint8_t b : bytes) {
            if (!t.empty()) t += ' ';
            t += formatbyte(b, f);
        }
    }
    if (more) t += " ...";
    return t;
}

// "name[count]": a decimal count of bytes.
std::optional<std::pair<std::string_view, size_t>> countform(std::string_view t) {
    if (!t.ends_with(']')) return std::nullopt;
    const size_t open = t.rfind('[');
    if (open == std::string_view::npos || open == 0) return std::nullopt;
    const std::string_view digits = t.substr(open + 1, t.size() - open - 2);
    size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n == 0)
        return std::nullopt;
    return std::pair{trim(t.substr(0, open)), n};
}

twatchvalue memorybytes(int bank, uint32_t start, size_t count, twatchformat f, tevalcontext c) {
    const bool more = count > twatchlist::maxbytes;
    if (more) count = twatchlist::maxbytes;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count && start + i <= 0xFFFF; ++i)
        bytes.push_back(c.view.read(bank, uint16_t(start + i)));
    return {formatbytes(bytes, f, more), false};
}

} // namespace

twatch parsewatch(std::string_view text) {
    twatch w;
    text = trim(text);
    w.text = std::string(text);
    const size_t comma = text.rfind(',');
    if (comma != std::string_view::npos && comma + 2 == text.size()) {
        switch (text.back() | 0x20) {
            case 'x': w.format = twatchformat::hex; break;
            case 'd': w.format = twatchformat::decimal; break;
            case 's': w.format = twatchformat::signeddecimal; break;
            case 'a': w.format = twatchformat::ascii; break;
            default: break;
        }
    }
    return w;
}

twatch& twatchlist::add(std::string_view text) { return items_.emplace_back(parsewatch(text)); }

void twatchlist::remove(size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + std::ptrdiff_t(index));
}

void twatchlist::replace(size_t index, std::string_view text) {
    if (index < items_.size()) items_[index] = parsewatch(text);
}

twatchvalue twatchlist::value(const twatch& w, tevalcontext c) {
    std::string_view t = trim(w.text);
    if (const size_t comma = t.rfind(','); comma != std::string_view::npos && comma + 2 == t.size())
        t = trim(t.substr(0, comma));
    if (t.empty()) return {"empty", true};
    const twatchformat f = w.format;
    if (!evaluatorname(t) && t.find_first_of("()=<>&!") == std::string_view::npos) {
        if (const auto counted = countform(t)) {
            const taddress a = parseaddress(counted->first, c);
            if (a.address < 0) return {"not an address: " + std::string(counted->first), true};
            return memorybytes(a.bank, uint32_t(a.address), counted->second, f, c);
        }
        if (t.size() > 2 && (t.ends_with(":w") || t.ends_with(":W"))) {
            const taddress a = parseaddress(t.substr(0, t.size() - 2), c);
            if (a.address < 0) return {"not an address: " + std::string(t.substr(0, t.size() - 2)), true};
            const uint16_t v = uint16_t(c.view.read(a.bank, uint16_t(a.address)) |
                                        c.view.read(a.bank, uint16_t(a.address + 1)) << 8);
            if (f == twatchformat::ascii) return memorybytes(a.bank, uint32_t(a.address), 2, f, c);
            return {formatnumber(v, 4, f), false};
        }
        if (const taddress a = parseaddress(t, c); a.address >= 0)
            return memorybytes(a.bank, uint32_t(a.address), 1, f, c);
        if (t.find('-') != std::string_view::npos)
            if (const auto r = parseaccessrange(t, c))
                return memorybytes(r->banklow, r->start, size_t(r->end - r->start) + 1, f, c);
    }
    try {
        std::string v = evaluate(t, c);
        if (!v.starts_with('$')) return {v, false};
        const auto n = numericvalue(v);
        const int digits = int(v.size()) - 1;
        if (!n) return {v.substr(1), false};
        if (f == twatchformat::ascii) return {formatbyte(uint8_t(*n), f), false};
        return {formatnumber(*n, digits, f), false};
    } catch (const texpressionerror& e) {
        return {e.what(), true};
    }
}

std::vector<std::string> twatchlist::lines(tevalcontext c) const {
    std::vector<std::string> out;
    for (const twatch& w : items_) {
        const twatchvalue v = value(w, c);
        out.push_back(w.text + (v.error ? " : " : " = ") + v.text);
    }
    return out;
}

} // namespace yub
