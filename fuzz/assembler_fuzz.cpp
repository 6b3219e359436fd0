// Fuzzes the assembler on typed statements; the first two bytes are the start address. What it
// assembles is placed in memory and listed, so the listing also meets whatever bytes it makes.
#include "debugger/assembler.h"
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static fuzz::debuggerfixture f;
    const uint16_t start = uint16_t(data[0] << 8 | data[1]);
    std::vector<uint8_t> bytes;
    try {
        bytes = yub::assemble(fuzz::text(data + 2, size - 2), start, f.listing);
    } catch (const yub::tassemblyerror&) {
        return 0;
    }
    if (bytes.empty() || bytes.size() > 512) return 0;
    std::vector<uint8_t> old;
    for (size_t i = 0; i < bytes.size(); ++i) {
        old.push_back(f.view.mem[uint16_t(start + i)]);
        f.view.mem[uint16_t(start + i)] = bytes[i];
    }
    f.listing.state.cursorline = -1;
    f.listing.buildlines();
    const int first = f.listing.lineof(start);
    f.listing.state.cursorline = first;
    for (int line = first; line < f.listing.linecount() && line < first + 8; ++line) f.listing.linetext(line);
    for (size_t i = 0; i < old.size(); ++i) f.view.mem[uint16_t(start + i)] = old[i];
    return 0;
}
