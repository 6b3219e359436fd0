#include "debugger/breakpointlist.h"
#include "debugger/condition.h"
#include "debugger/textutil.h"

namespace yub {

namespace {
std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}
} // namespace

bool listedbreakpoint(const tbreakpoint& bp) {
    return !bp.temporary && bp.kind != kind_ldbb && bp.kind != kind_inc16oam && bp.kind != kind_profiler;
}

std::string breakpointaddresstext(const tbreakpoint& bp) {
    if (bp.anypc) return {};
    return (bp.bank >= 0 ? hexdigits(uint32_t(bp.bank), 1) + ":" : std::string()) + hexdigits(bp.address, 4);
}

std::string breakpointconditiontext(const tbreakpoint& bp, const tsymboltable* symbols) {
    return bp.kind == kind_conditional ? conditiontext(bp, symbols) : std::string();
}

std::string breakpointline(const tbreakpoint& bp, const tsymboltable& symbols) {
    std::string t = "PC=" + (bp.anypc ? std::string("any") : breakpointaddresstext(bp));
    // Without a bank, the symbol the address has in any bank.
    if (!bp.anypc && symbols.loaded())
        if (const std::string_view name = symbols.symbolat(bp.bank, bp.address); !name.empty())
            t += "  " + std::string(name);
    if (bp.kind == kind_conditional)
        t += "  " + conditiontext(bp, &symbols);
    else if (bp.kind == kind_stepout)
        t += "  (internal step out breakpoint)";
    else
        t += "  condtype=" + std::to_string(bp.kind);
    if (bp.disabled) t += "  (disabled)";
    return t;
}

std::optional<tbreakpoint> makebreakpoint(std::string_view address, std::string_view condition,
                                          tevalcontext context, std::string& error) {
    tbreakpoint bp;
    address = trim(address);
    condition = trim(condition);
    if (address.empty()) {
        bp.anypc = true;
    } else {
        const taddress a = parseaddress(address, context);
        if (a.address < 0 || a.address > 0xFFFF) {
            error = "Invalid address";
            return std::nullopt;
        }
        bp.address = uint16_t(a.address);
        bp.bank = a.bank;
    }
    if (!condition.empty()) {
        if (!parsecondition(condition, bp, context.symbols, context.notices)) {
            error = "Invalid condition";
            return std::nullopt;
        }
        bp.kind = kind_conditional;
    }
    return bp;
}

bool listedaccessbreakpoint(const taccessbreakpoint& ab) { return !ab.internal; }

std::string accessrangetext(const taccessbreakpoint& ab) {
    return accessrangetext(taccessrange{ab.banklow, ab.bankhigh, ab.startaddr, ab.endaddr});
}

std::string accessvaluetext(const taccessbreakpoint& ab) {
    return ab.value >= 0 ? hexdigits(uint32_t(ab.value), 2) : std::string();
}

std::string accessbreakpointline(const taccessbreakpoint& ab, const tsymboltable& symbols) {
    std::string checks;
    const std::pair<bool, const char*> kinds[] = {
        {ab.onread, "r"}, {ab.onwrite, "w"}, {ab.onexecute, "x"}, {ab.onjump, "j"}};
    for (const auto& [on, name] : kinds)
        if (on) {
            if (!checks.empty()) checks += ',';
            checks += name;
        }
    std::string t =
        padded(accessrangetext(ab), 8) + "  " + padded(accessvaluetext(ab), 12) + "  " + padded(checks, 21);
    // The symbols of the range's ends, in its bank when it has a single one.
    if (symbols.loaded() && ab.banklow == ab.bankhigh) {
        const std::string_view first = symbols.symbolat(ab.banklow, ab.startaddr);
        const std::string_view last =
            ab.endaddr == ab.startaddr ? std::string_view() : symbols.symbolat(ab.banklow, ab.endaddr);
        t += first;
        if (!last.empty()) {
            t += '-';
            t += last;
        }
    }
    if (ab.disabled) t += "  (disabled)";
    return t;
}

std::optional<taccessbreakpoint> makeaccessbreakpoint(std::string_view range, std::string_view value,
                                                      taccesschecks checks, tevalcontext context) {
    const auto r = parseaccessrange(range, context);
    const auto v = parseaccessvalue(value);
    if (!r || !v) return std::nullopt;
    taccessbreakpoint ab;
    ab.banklow = r->banklow, ab.bankhigh = r->bankhigh;
    ab.startaddr = r->start, ab.endaddr = r->end;
    ab.value = *v;
    ab.onread = checks.read, ab.onwrite = checks.write;
    ab.onexecute = checks.execute, ab.onjump = checks.jump;
    return ab;
}

} // namespace yub
