// Fuzzes breakpoint conditions: parsing, the text shown back (which must parse to itself) and the
// test against the machine.
#include "debugger/condition.h"
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::debuggerfixture f;
    const yub::tevalcontext c{f.view, &f.symbols};
    yub::tbreakpoint bp;
    if (!yub::parsecondition(fuzz::text(data, size), bp)) return 0;
    const std::string shown = yub::conditiontext(bp);
    yub::tbreakpoint again;
    fuzz::require(yub::parsecondition(shown, again) && yub::conditiontext(again) == shown);
    yub::conditionhit(bp, c);
    yub::conditionhit(bp, c);
    return 0;
}
