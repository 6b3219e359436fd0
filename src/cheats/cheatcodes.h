// Cheat codes in the two formats of the console's cheat devices: Game Genie codes patch bytes of the
// cartridge ROM (optionally only where the unpatched byte matches a compare value), GameShark codes
// write a value to a RAM address again and again. Text in, decoded fields out, and back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yub {

struct tcheatcode {
    std::string code;     // canonical: "ABC-DEF" or "ABC-DEF-GHI" (Game Genie), 8 digits (GameShark)
    int32_t address = 0;  // the address the code acts on
    int32_t compare = -1; // ROM patches: the byte the unpatched ROM must hold there, -1 for any
    int32_t value = 0;    // the new byte
    bool ramcode = false; // GameShark: a RAM write; else a Game Genie ROM patch
};

// Upper case, blanks and "-" dropped, then grouped: 6 digits "ABC-DEF", 8 unchanged, 9
// "ABC-DEF-GHI". Empty for any other character or count.
std::string normalisecode(std::string_view text);

// The fields of a canonical code; none when the text is not one (wrong length or digits).
std::optional<tcheatcode> decodecode(std::string_view canonical);

// The code for an address, compare value (-1 none) and value: above 0x7FFF a GameShark code (type
// 01), else a Game Genie code. Decoding it gives the same fields back.
tcheatcode encodecode(int32_t address, int32_t compare, int32_t value);

} // namespace yub
