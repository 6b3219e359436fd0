// Fuzzes the expression evaluator and the debug message expansion on typed text.
#include "debugger/expression.h"
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::debuggerfixture f;
    const yub::tevalcontext c{f.view, &f.symbols};
    try {
        yub::evaluate(fuzz::text(data, size), c);
    } catch (const yub::texpressionerror&) {
    }
    yub::expandmessage(fuzz::text(data, size), c);
    return 0;
}
