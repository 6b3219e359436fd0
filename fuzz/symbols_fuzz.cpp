// Fuzzes the symbol file reader and the look-ups over what it kept. The first byte picks the ROM
// size rule.
#include "debuggerfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    yub::tsymboltable t;
    t.load(fuzz::text(data + 1, size - 1), data[0] & 1 ? 0x8000 : 0x100000);
    for (const yub::tsymbol& s : t.symbols()) {
        fuzz::require(s.bank >= 0 && s.bank <= 0xFFFF && !s.name.empty());
        fuzz::require(!t.symbolat(s.bank, s.address).empty());
        fuzz::require(t.findsymbol(s.name).has_value());
        t.symbolnear(s.bank, uint16_t(s.address + 3));
    }
    return 0;
}
