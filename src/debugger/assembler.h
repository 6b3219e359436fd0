// The debugger's assembler: instructions in any of the three syntaxes, "@" labels for relative
// jumps, "db", "dw" and ".msg"; and the reader of typed raw bytes tried before it.
#pragma once
#include "debugger/listing.h"
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace yub {

// An assembler error; what() is the message shown under the caption "error". Nothing is written.
class tassemblyerror : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Statements separated by ";" assembled from the address start. Symbols, local labels and the
// banks of ".msg" pointers come from the listing. Raises tassemblyerror.
std::vector<uint8_t> assemble(std::string_view text, uint16_t start, tlisting& listing);

struct trawbytes {
    std::vector<uint8_t> bytes;   // empty: not raw bytes, the text goes to the assembler
    bool missingendquote = false; // shown as "error" under the caption "missing end quote"
};

// Hexadecimal bytes ("3e 05", "3E05", "3e,05") and quoted text.
trawbytes parsebytes(std::string_view text);

} // namespace yub
