// The debugger's little languages for typed text: expressions (the evaluate command, debug messages,
// special condition operands) and address texts (breakpoints, access ranges, "Go to").
#pragma once
#include "debugger/machineview.h"
#include "debugger/symbols.h"
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yub {

// What expressions and addresses refer to: the machine and, when loaded, the symbols.
struct tevalcontext {
    tmachineview& view;
    const tsymboltable* symbols = nullptr;
    tnotices* notices = nullptr; // told which reading was taken where a name is also a number
};

// A malformed expression; what() is the message shown under the caption "invalid expression".
class texpressionerror : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Values are texts: "$" and hexadecimal digits for numbers, "1" or "0" for comparisons, anything
// else stands for itself. A symbol's name is its address ("(frame_lo)" the byte there); registers
// win over symbols, symbols over bare hexadecimal numbers ("$FADE", "0xFADE" are always numbers).
// Raises texpressionerror.
std::string evaluate(std::string_view text, tevalcontext context);

// The numeric value of an evaluated text: hexadecimal after "$", else decimal; none for other text.
std::optional<uint64_t> numericvalue(std::string_view value);

// A debug message with its "%expression%" and "%expression%yes;no;" parts replaced.
std::string expandmessage(std::string_view text, tevalcontext context);

struct taddress {
    int bank = -1;    // -1: none given
    int address = -1; // -1: not an address
};

// "rom:4123", "1:4000", "start+4", "c000", "$10", "0x10", "10h", "hl", a symbol name... A symbol
// wins over a bare hexadecimal number of the same spelling.
taddress parseaddress(std::string_view text, tevalcontext context);

struct taccessrange {
    int banklow = -1, bankhigh = -1; // -1: any bank
    uint16_t start = 0, end = 0xFFFF;
};

// The range of an access breakpoint: "[bank[-bank]:]address[-address]", "bank:a-bank2:b", or any
// address text; each end may be any address text ("scores-shadow_map", "scores+7"), and a symbol
// gives its bank when the text gives none. None when malformed.
std::optional<taccessrange> parseaccessrange(std::string_view text, tevalcontext context);
std::string accessrangetext(const taccessrange& range);
// The value of an access breakpoint: a hexadecimal byte, or -1 (any) for an empty text; none when
// malformed.
std::optional<int> parseaccessvalue(std::string_view text);

} // namespace yub
