// Fuzzes the reader of ".cht" files and of typed codes: every code it accepts decodes, and encoding
// its fields gives a code that decodes to the same fields.
#include "cheats/cheatlist.h"
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::list<yub::tcheat> cheats;
    if (yub::parsecheattext(text, cheats).empty()) {
        for (const yub::tcheat& c : cheats) {
            if (!yub::decodecode(c.code)) std::abort();
            const yub::tcheatcode again = yub::encodecode(c.address, c.compare, c.value);
            const auto d = yub::decodecode(again.code);
            if (!d || d->address != c.address || d->value != c.value) std::abort();
            if (!c.ramcode && d->compare != c.compare) std::abort();
        }
    }
    const std::string code = yub::normalisecode(text);
    if (!code.empty() && !yub::decodecode(code)) std::abort();
    return 0;
}
