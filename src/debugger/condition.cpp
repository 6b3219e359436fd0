#include "debugger/condition.h"
#include "debugger/textutil.h"
#include <array>
#include <iterator>
#include <optional>

namespace yub {
namespace {

// Written forms of each comparison, in tcompare order; the first is the one shown.
constexpr std::array<std::array<std::string_view, 2>, 6> operators = {{
    {"=", "=="},
    {">", ""},
    {"<", ""},
    {"!=", "<>"},
    {"<=", "!>"},
    {">=", "!<"},
}};

constexpr std::string_view specials[] = {"ROMBANK",  "XRAMBANK",  "SRAMBANK", "WRAMBANK",
                                         "VRAMBANK", "TOTALCLKS", "LASTCLKS", "CLKS2VBLANK"};

template <size_t N> int indexof(const std::string_view (&names)[N], std::string_view n) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == n) return int(i);
    return -1;
}

template <size_t N> int indexof(const char* const (&names)[N], std::string_view n) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == n) return int(i);
    return -1;
}

struct toperand {
    int32_t kind = operand_number;
    int64_t value = 0;
    std::string text;
};

std::optional<toperand> parseoperand(std::string_view typed, bool left, const tsymboltable* symbols,
                                     tnotices* notices) {
    const std::string t = upper(trim(typed));
    std::string_view inner = t;
    const bool indirect = t.starts_with('(');
    if (indirect) {
        if (!t.ends_with(')') || t.size() < 2) return std::nullopt;
        inner = trim(inner.substr(1, inner.size() - 2));
    }
    if (inner.empty()) return std::nullopt;
    if (inner.starts_with('$')) {
        const auto v = readhex(inner);
        if (!v || *v > (indirect ? 0xFFFFu : 0xFFFFFFFFu)) return std::nullopt;
        return toperand{indirect ? operand_byteat : operand_number, int64_t(*v), ""};
    }
    if (const int r = indexof(reg16names, inner); r >= 0)
        return toperand{indirect ? operand_byteatreg : operand_reg16, r, ""};
    if (const int r = indexof(reg8names, inner); r >= 0) {
        if (indirect) return std::nullopt;
        return toperand{operand_reg8, r, ""};
    }
    if (indexof(specials, inner) >= 0) {
        if (!left) return std::nullopt;
        return toperand{operand_expression, 0, t};
    }
    if (const auto v = prefixednumber(inner); v && *v <= 0xFFFF)
        return toperand{indirect ? operand_byteat : operand_number, int64_t(*v), ""};
    // A symbol is its address; the name is looked up as typed (symbols ignore case anyway).
    const std::string_view name = trim(typed).substr(indirect ? 1 : 0);
    if (const auto s = symbolnamed(indirect ? trim(name.substr(0, name.size() - 1)) : name, symbols, notices))
        return toperand{indirect ? operand_byteat : operand_number, int64_t(s->address), ""};
    const auto v = barenumber(inner);
    if (!v || *v > 0xFFFF) return std::nullopt;
    return toperand{indirect ? operand_byteat : operand_number, int64_t(*v), ""};
}

std::string operandtext(int32_t kind, int64_t value, const std::string& text) {
    switch (kind) {
        case operand_number: return hexdigits(uint64_t(value), 4, "$");
        case operand_byteat: return hexdigits(uint64_t(value), 4, "($") + ")";
        case operand_reg8: return value >= 0 && value < 10 ? reg8names[value] : "?";
        case operand_reg16: return value >= 0 && value < 6 ? reg16names[value] : "?";
        case operand_byteatreg:
            return std::string("(") + (value >= 0 && value < 6 ? reg16names[value] : "?") + ")";
        default: return text;
    }
}

uint16_t reg16(const tregisters& r, int64_t which) {
    switch (which) {
        case 0: return r.BC();
        case 1: return r.DE();
        case 2: return r.HL();
        case 3: return r.PC;
        case 4: return r.SP;
        default: return r.AF();
    }
}

} // namespace

bool parsecondition(std::string_view text, tbreakpoint& bp) { return parsecondition(text, bp, nullptr); }

bool parsecondition(std::string_view text, tbreakpoint& bp, const tsymboltable* symbols, tnotices* notices) {
    int found = -1;
    std::string_view left = text, right;
    for (size_t i = 0; i < operators.size(); ++i) {
        // The longer form first, so that "==" is not read as "=" followed by "=".
        const auto& forms = operators[i];
        const bool secondlonger = forms[1].size() > forms[0].size();
        for (std::string_view form :
             {secondlonger ? forms[1] : forms[0], secondlonger ? forms[0] : forms[1]}) {
            if (form.empty()) continue;
            const size_t at = text.find(form);
            if (at == std::string_view::npos) continue;
            found = int(i);
            left = text.substr(0, at);
            right = text.substr(at + form.size());
            break;
        }
    }
    const auto a = parseoperand(left, true, symbols, notices);
    if (!a) return false;
    toperand b{operand_changed, 0, ""};
    if (found >= 0) {
        const auto parsed = parseoperand(right, false, symbols, notices);
        if (!parsed) return false;
        b = *parsed;
    }
    bp.kinda = a->kind, bp.operanda = a->value, bp.exprtext = a->text;
    bp.kindb = b.kind, bp.operandb = b.value;
    bp.compare = found < 0 ? compare_eq : found;
    bp.lastvalue = 0;
    bp.lastresult = false;
    return true;
}

std::string conditiontext(const tbreakpoint& bp, const tsymboltable* symbols) {
    // The byte at a named address reads back as typed: "(frame_lo)", not "($C01F)".
    const auto text = [&](int32_t kind, int64_t value, const std::string& expr) {
        if (kind == operand_byteat && symbols)
            if (const std::string_view s = symbols->symbolat(-1, uint16_t(value)); !s.empty()) {
                std::string named(1, '(');
                named.append(s);
                return named.append(1, ')');
            }
        return operandtext(kind, value, expr);
    };
    std::string t = text(bp.kinda, bp.operanda, bp.exprtext);
    if (bp.kindb == operand_changed) return t;
    const int c = bp.compare >= 0 && bp.compare < 6 ? bp.compare : 0;
    return t + std::string(operators[size_t(c)][0]) + text(bp.kindb, bp.operandb, "");
}

int64_t operandvalue(int32_t kind, int64_t operand, const std::string& exprtext, tevalcontext context) {
    const tregisters r = context.view.registers();
    switch (kind) {
        case operand_number: return operand;
        case operand_byteat: return context.view.read(-1, uint16_t(operand));
        case operand_reg8: {
            const int64_t v[10] = {r.B, r.C, r.D, r.E, r.H, r.L, r.A, r.zero(), r.carry(), r.IME};
            return operand >= 0 && operand < 10 ? v[operand] : 0;
        }
        case operand_reg16: return reg16(r, operand);
        case operand_byteatreg: return context.view.read(-1, reg16(r, operand));
        case operand_expression: {
            try {
                const auto v = numericvalue(evaluate(exprtext, context));
                return v && *v <= uint64_t(INT64_MAX) ? int64_t(*v) : 0;
            } catch (const texpressionerror&) {
                return 0;
            }
        }
        default: return 0;
    }
}

bool conditionhit(tbreakpoint& bp, tevalcontext context) {
    const int64_t a = operandvalue(bp.kinda, bp.operanda, bp.exprtext, context);
    if (bp.kindb == operand_changed) {
        if (a == bp.lastvalue) return false;
        bp.lastvalue = a;
        return true;
    }
    const int64_t b = operandvalue(bp.kindb, bp.operandb, "", context);
    bool result;
    switch (bp.compare) {
        case compare_gt: result = a > b; break;
        case compare_lt: result = a < b; break;
        case compare_ne: result = a != b; break;
        case compare_le: result = a <= b; break;
        case compare_ge: result = a >= b; break;
        default: result = a == b; break;
    }
    const bool hit = result && !bp.lastresult;
    bp.lastresult = result;
    return hit;
}

} // namespace yub
