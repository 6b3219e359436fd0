// Builds a 32 KiB cartridge image from an assembly source of ours: the debugger's assembler does the
// instructions, this adds what a whole program needs around them (labels, origins, the header).
//
// The source, one statement a line, ";" starts a comment outside quotes:
//   name:              a label, the address of what follows (it may share the line with a statement)
//   name equ VALUE     a named number, usable wherever a label is
//   org ADDRESS        assembly goes on at this address (forward only; the gap stays 0x00)
//   title "TEXT"       the header's title, at most 15 characters
//   cartridge TYPE     the header's cartridge type byte (default 0x00, ROM only)
//   sgb                the header asks for the Super Game Boy functions (0x146 = 3, 0x14B = 0x33)
//   bits ..##..##      one byte a group of eight: "." is a clear bit, any other character a set one
//   anything else      an instruction, db or dw as the debugger's assembler reads it
// Numbers are hexadecimal, as everywhere in the debugger. Labels serve as 16-bit operands ("jp main",
// "ld hl,font+8", "jr loop"); "<name" and ">name" are their low and high bytes.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace yub {

// A fault in the source; what() starts with "line N: ".
class tromsourceerror : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The 32 KiB image with the logo, title, cartridge type and both checksums in its header.
std::vector<uint8_t> assemblerom(std::string_view source);

} // namespace yub
