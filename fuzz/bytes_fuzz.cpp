// Fuzzes the reader of typed raw bytes and quoted text.
#include "debugger/assembler.h"
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const yub::trawbytes r = yub::parsebytes(fuzz::text(data, size));
    fuzz::require(!r.missingendquote || r.bytes.empty());
    fuzz::require(r.bytes.size() <= size);
    return 0;
}
