#include "debugger/expression.h"
#include "debugger/textutil.h"
#include <charconv>
#include <limits>

namespace yub {
namespace {

// Deep enough for anything typed; bounds the recursion that "((((" and "1+1+1+..." cause.
constexpr int maxdepth = 200;

std::string number(uint64_t v, int digits) { return hexdigits(v, digits, "$"); }

uint64_t needvalue(std::string_view value) {
    if (const auto v = numericvalue(value)) return *v;
    throw texpressionerror("not a number: " + std::string(value));
}

class tevaluator {
  public:
    explicit tevaluator(tevalcontext c) : c(c) {}

    std::string eval(std::string_view text, int depth) {
        if (depth > maxdepth) throw texpressionerror("expression too complex");
        text = trim(text);
        if (text.empty()) throw texpressionerror("empty");
        if (text.front() == '(') return indirect(text, depth);
        for (std::string_view op : {">=", "<=", "!=", ">", "<", "="}) {
            const size_t at = text.find(op);
            if (at == std::string_view::npos) continue;
            const std::string a = eval(text.substr(0, at), depth + 1);
            const std::string b = eval(text.substr(at + op.size()), depth + 1);
            return compare(a, b, op) ? "1" : "0";
        }
        if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
            const std::string u = upper(text.starts_with('$') ? text.substr(1) : text);
            // High-page addresses written as sums, not registers.
            if (u == "FF00+AF" || u == "FF00+BC" || u == "FF00+DE") return "$FF" + u.substr(5);
            const uint64_t a = needvalue(eval(text.substr(0, plus), depth + 1));
            const uint64_t b = needvalue(eval(text.substr(plus + 1), depth + 1));
            if (a > std::numeric_limits<uint64_t>::max() - b) throw texpressionerror("sum too large");
            return number(a + b, 1);
        }
        if (const size_t amp = text.find('&'); amp != std::string_view::npos) {
            const uint64_t a = needvalue(eval(text.substr(0, amp), depth + 1));
            const uint64_t b = needvalue(eval(text.substr(amp + 1), depth + 1));
            return number(a & b, 1);
        }
        if (text.front() == '$') {
            const auto v = readhex(text);
            if (!v) throw texpressionerror("invalid number: " + std::string(text));
            return number(*v, 1);
        }
        if (const auto v = prefixednumber(text)) return number(*v, 1);
        if (auto named = name(upper(text))) return *named;
        if (const auto s = symbolnamed(text, c.symbols, c.notices)) return number(s->address, 4);
        if (const auto v = barenumber(text)) return number(*v, 1);
        return std::string(text);
    }

  private:
    tevalcontext c;

    // "(address)rest": the byte at the address, read without side effects, then the rest.
    std::string indirect(std::string_view text, int depth) {
        int level = 0;
        size_t close = std::string_view::npos;
        for (size_t i = 0; i < text.size() && close == std::string_view::npos; ++i) {
            if (text[i] == '(') ++level;
            if (text[i] == ')' && --level == 0) close = i;
        }
        if (close == std::string_view::npos) throw texpressionerror("no closing bracket");
        const auto address = numericvalue(eval(text.substr(1, close - 1), depth + 1));
        if (!address || *address > 0xFFFF) throw texpressionerror("address out of range");
        const uint8_t byte = c.view.read(-1, uint16_t(*address));
        // A byte alone keeps its two digits ("%(c000)%" in a message reads 05, not 5).
        if (trim(text.substr(close + 1)).empty()) return number(byte, 2);
        return eval(number(byte, 2) + std::string(text.substr(close + 1)), depth + 1);
    }

    static bool compare(const std::string& a, const std::string& b, std::string_view op) {
        const auto na = numericvalue(a), nb = numericvalue(b);
        const int order = na && nb           ? (*na < *nb   ? -1
                                                : *na > *nb ? 1
                                                            : 0)
                          : a.compare(b) < 0 ? -1
                          : a == b           ? 0
                                             : 1;
        if (op == ">=") return order >= 0;
        if (op == "<=") return order <= 0;
        if (op == "!=") return order != 0;
        if (op == ">") return order > 0;
        if (op == "<") return order < 0;
        return order == 0;
    }

    std::optional<std::string> name(const std::string& n) {
        const tregisters r = c.view.registers();
        if (n == "AF") return number(r.AF(), 4);
        if (n == "BC") return number(r.BC(), 4);
        if (n == "DE") return number(r.DE(), 4);
        if (n == "HL") return number(r.HL(), 4);
        if (n == "SP") return number(r.SP, 4);
        if (n == "PC") return number(r.PC, 4);
        static constexpr const char* regs8 = "ABCDEHL";
        if (n.size() == 1 && n[0] != 0 && std::string_view(regs8).find(n[0]) != std::string_view::npos) {
            const uint8_t v[] = {r.A, r.B, r.C, r.D, r.E, r.H, r.L};
            return number(v[std::string_view(regs8).find(n[0])], 2);
        }
        if (n == "Z" || n == "ZERO" || n == "ZF") return number(r.zero(), 1);
        if (n == "CARRY" || n == "CY") return number(r.carry(), 1);
        if (n == "ALLREGS")
            return "af=" + hexdigits(r.AF(), 4) + " bc=" + hexdigits(r.BC(), 4) +
                   " de=" + hexdigits(r.DE(), 4) + " hl=" + hexdigits(r.HL(), 4) +
                   " sp=" + hexdigits(r.SP, 4) + " pc=" + hexdigits(r.PC, 4);
        if (n == "ROMBANK") return number(uint32_t(c.view.rombank()), c.view.romcartridge() ? 2 : 1);
        if (n == "XRAMBANK" || n == "SRAMBANK") return number(uint32_t(c.view.rambank()), 1);
        if (n == "WRAMBANK") return number(uint32_t(c.view.wrambank()), 1);
        if (n == "VRAMBANK") return number(uint32_t(c.view.vrambank()), 1);
        if (n == "TOTALCLKS") return number(c.view.clock() & 0x7FFFFFFF, 8);
        if (n == "LASTCLKS") return number((c.view.clock() - c.view.clockbase) & 0x7FFFFFFF, 8);
        if (n == "ZEROCLKS") {
            c.view.clockbase = c.view.clock();
            return "";
        }
        if (n == "CLKS2VBLANK") return number(c.view.unitstovblank().value_or(0xFFFF), 4);
        return std::nullopt;
    }
};

bool isregisterpair(std::string_view t) {
    return t == "pc" || t == "af" || t == "bc" || t == "de" || t == "hl" || t == "sp";
}

taddress parselower(std::string_view t, tevalcontext c, int depth);

// The number side of "base+offset": not a register pair ("de" reads as a number) nor a symbol.
std::optional<uint64_t> offsetnumber(std::string_view t, tevalcontext c) {
    if (const auto v = prefixednumber(t)) return v;
    if (isregisterpair(t) || (c.symbols && c.symbols->findsymbol(t))) return std::nullopt;
    return barenumber(t);
}

// "region:offset" with a linear offset into that memory.
std::optional<taddress> regionaddress(std::string_view t) {
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view region = t.substr(0, colon);
    const auto o = readhex(t.substr(colon + 1));
    struct tregion {
        std::string_view name;
        uint32_t banksize, base, bankedbase;
    };
    static constexpr tregion regions[] = {{"rom", 0x4000, 0x0000, 0x4000},
                                          {"sram", 0x2000, 0xA000, 0xA000},
                                          {"wram", 0x1000, 0xC000, 0xD000},
                                          {"vram", 0x2000, 0x8000, 0x8000}};
    for (const tregion& r : regions) {
        if (region != r.name) continue;
        // Bank numbers are 16-bit everywhere else (symbols, breakpoints, debug messages).
        if (!o || *o / r.banksize > 0xFFFF) return taddress{};
        const int bank = int(*o / r.banksize);
        return taddress{bank, int((bank > 0 ? r.bankedbase : r.base) + *o % r.banksize)};
    }
    return std::nullopt;
}

taddress parselower(std::string_view t, tevalcontext c, int depth) {
    if (depth > maxdepth || t.empty()) return {};
    if (const auto r = regionaddress(t)) return *r;
    if (const size_t colon = t.find(':'); colon != std::string_view::npos) {
        const auto bank = readhex(t.substr(0, colon));
        if (!bank || *bank > 0xFFFF) return {};
        const taddress rest = parselower(t.substr(colon + 1), c, depth + 1);
        if (rest.address < 0) return {};
        return {int(*bank), rest.address};
    }
    if (const size_t plus = t.find('+'); plus != std::string_view::npos) {
        const std::string_view a = t.substr(0, plus), b = t.substr(plus + 1);
        const auto na = offsetnumber(a, c), nb = offsetnumber(b, c);
        if (bool(na) != bool(nb)) {
            const taddress base = parselower(na ? b : a, c, depth + 1);
            const uint64_t sum = uint64_t(base.address) + (na ? *na : *nb);
            if (base.address < 0 || sum > 0xFFFF) return {};
            return {base.bank, int(sum)};
        }
    }
    if (const auto v = prefixednumber(t)) return *v <= 0xFFFF ? taddress{-1, int(*v)} : taddress{};
    if (!isregisterpair(t))
        if (const auto s = symbolnamed(t, c.symbols, c.notices)) return {s->bank, s->address};
    // Two-character texts are not numbers, so that register names win.
    if (t.size() == 3 || t.size() == 4 || (t.size() > 1 && t.back() == 'h')) {
        if (const auto v = barenumber(t)) return *v <= 0xFFFF ? taddress{-1, int(*v)} : taddress{};
    }
    if (t.size() == 2 && isregisterpair(t)) {
        const tregisters r = c.view.registers();
        const uint16_t v = t == "pc"   ? r.PC
                           : t == "af" ? r.AF()
                           : t == "bc" ? r.BC()
                           : t == "de" ? r.DE()
                           : t == "hl" ? r.HL()
                                       : r.SP;
        return {-1, v};
    }
    return {};
}

} // namespace

std::optional<uint64_t> numericvalue(std::string_view value) {
    if (value.starts_with('$')) return readhex(value);
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return v;
}

std::string evaluate(std::string_view text, tevalcontext context) {
    return tevaluator(context).eval(text, 0);
}

std::string expandmessage(std::string_view text, tevalcontext context) {
    std::string out;
    for (;;) {
        const size_t p1 = text.find('%');
        const size_t p2 = p1 == std::string_view::npos ? p1 : text.find('%', p1 + 1);
        if (p2 == std::string_view::npos) return out + std::string(text);
        out += text.substr(0, p1);
        std::string value;
        try {
            value = evaluate(text.substr(p1 + 1, p2 - p1 - 1), context);
        } catch (const texpressionerror& e) {
            // A message is a trace, not a command: show the fault in place and go on.
            value = "<error: " + std::string(e.what()) + ">";
        }
        if (value.starts_with('$')) value.erase(0, 1);
        const std::string_view after = text.substr(p2 + 1);
        const size_t s1 = after.find(';');
        const size_t s2 = s1 == std::string_view::npos ? s1 : after.find(';', s1 + 1);
        if (s2 != std::string_view::npos && s2 < after.find('%')) {
            const auto v = readhex(value);
            if (!v)
                out += "%" + value + "%";
            else
                out += *v ? after.substr(0, s1) : after.substr(s1 + 1, s2 - s1 - 1);
            text = after.substr(s2 + 1);
        } else {
            out += value;
            text = after;
        }
    }
}

taddress parseaddress(std::string_view text, tevalcontext context) {
    return parselower(lower(text), context, 0);
}

namespace {

// A bank part before ":": one bank or "low-high".
std::optional<std::pair<int, int>> bankpart(std::string_view banks) {
    const size_t dash = banks.find('-');
    const auto low = readhex(banks.substr(0, dash));
    const auto high = dash == std::string_view::npos ? low : readhex(banks.substr(dash + 1));
    if (!low || !high || *low > *high || *high > 0xFFFF) return std::nullopt;
    return std::pair{int(*low), int(*high)};
}

// One end of a range: a symbol, a hexadecimal number of any length ("0-ff"), or an address text.
taddress rangeend(std::string_view t, tevalcontext c) {
    t = trim(t);
    const std::string l = lower(t);
    if (const auto s = symbolnamed(l, c.symbols, c.notices)) return {s->bank, s->address};
    if (const auto v = l.starts_with('$') || l.starts_with("0x") ? prefixednumber(l) : barenumber(l))
        return *v <= 0xFFFF ? taddress{-1, int(*v)} : taddress{};
    return parseaddress(t, c);
}

} // namespace

std::optional<taccessrange> parseaccessrange(std::string_view text, tevalcontext context) {
    const std::string t(trim(text));
    taccessrange r;
    if (const taddress a = parseaddress(t, context); a.address >= 0) {
        r.banklow = r.bankhigh = a.bank;
        r.start = r.end = uint16_t(a.address);
        return r;
    }
    std::string_view rest = t;
    if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
        // "1:4000-4fff" and "0-3:4000-7fff"; a colon that belongs to the end ("a-2:b") is not one.
        const std::string_view part = rest.substr(0, colon);
        if (const auto banks = bankpart(part)) {
            r.banklow = banks->first, r.bankhigh = banks->second;
            rest = rest.substr(colon + 1);
        } else if (part.find_first_not_of("0123456789abcdefABCDEF$-") == std::string_view::npos) {
            return std::nullopt; // a bank part, but a wrong one ("3-1:")
        }
    }
    rest = trim(rest);
    if (rest.empty()) return r;
    // The ends are address texts, which may hold "-" themselves ("1-2:..."): the first split that
    // reads as two addresses is the range.
    for (size_t dash = rest.find('-'); dash != std::string_view::npos; dash = rest.find('-', dash + 1)) {
        const taddress a = rangeend(rest.substr(0, dash), context);
        const taddress b = rangeend(rest.substr(dash + 1), context);
        if (a.address < 0 || b.address < 0 || a.address > b.address) continue;
        // A bank that only one end's symbol names is the range's ("c000-frame_lo"); an end bank
        // written out ("a-2:b") needs a start bank.
        const bool endbankwritten = rest.substr(dash + 1).find(':') != std::string_view::npos;
        if (r.banklow < 0) r.banklow = r.bankhigh = a.bank >= 0 || endbankwritten ? a.bank : b.bank;
        if (b.bank >= 0 && b.bank != r.bankhigh) {
            // An end bank needs a start bank at or below it.
            if (r.banklow < 0 || b.bank < r.banklow) return std::nullopt;
            r.bankhigh = b.bank;
        }
        r.start = uint16_t(a.address), r.end = uint16_t(b.address);
        return r;
    }
    if (rest.find('-') == std::string_view::npos) {
        const taddress a = rangeend(rest, context);
        if (a.address < 0) return std::nullopt;
        if (r.banklow < 0) r.banklow = r.bankhigh = a.bank;
        r.start = r.end = uint16_t(a.address);
        return r;
    }
    return std::nullopt;
}

std::string accessrangetext(const taccessrange& r) {
    std::string t;
    if (r.banklow >= 0) {
        t = hexdigits(uint32_t(r.banklow), 1);
        if (r.bankhigh != r.banklow) t += hexdigits(uint32_t(r.bankhigh), 1, "-");
        t += ":";
    }
    t += hexdigits(r.start, 4);
    if (r.end != r.start) t += hexdigits(r.end, 4, "-");
    return t;
}

std::optional<int> parseaccessvalue(std::string_view text) {
    text = trim(text);
    if (text.empty()) return -1;
    const auto v = readhex(text);
    if (!v || *v > 0xFF) return std::nullopt;
    return int(*v);
}

} // namespace yub
