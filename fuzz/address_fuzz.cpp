// Fuzzes address texts, access breakpoint ranges (whose text shown back must read as the same range)
// and access values.
#include "debugger/expression.h"
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::debuggerfixture f;
    const yub::tevalcontext c{f.view, &f.symbols};
    const std::string_view t = fuzz::text(data, size);
    const yub::taddress a = yub::parseaddress(t, c);
    fuzz::require(a.address >= -1 && a.address <= 0xFFFF && a.bank >= -1 && a.bank <= 0xFFFF);
    if (const auto r = yub::parseaccessrange(t, c)) {
        fuzz::require(r->start <= r->end && r->banklow <= r->bankhigh);
        const auto back = yub::parseaccessrange(yub::accessrangetext(*r), c);
        fuzz::require(back && back->start == r->start && back->end == r->end && back->banklow == r->banklow &&
                      back->bankhigh == r->bankhigh);
    }
    if (const auto v = yub::parseaccessvalue(t)) fuzz::require(*v >= -1 && *v <= 0xFF);
    return 0;
}
