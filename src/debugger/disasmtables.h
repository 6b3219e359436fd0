// The instruction set as the debugger shows and reads it: the mnemonic templates of the three tables,
// the display tables derived from them in one of three assembler syntaxes, the fixed cycle tables and
// the names of the I/O registers. The wait-loop detector and the debugger core read the same tables.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace yub {

// Templates: "nn" is one operand byte, "nnnn" two (little-endian). Table 0 is the main set, table 1
// the second byte after 0xCB, table 2 alternate spellings (empty where there is none).
std::string_view mnemonic(int table, uint8_t opcode);

enum class tsyntax { nocash, rgbds, wladx };

// From the "DisasmSyntax" setting: the first three characters, lower-cased, "rgb" or "wla"; anything
// else is the default syntax.
tsyntax syntaxfromsetting(std::string_view setting);

struct tdisasmoptions {
    tsyntax syntax = tsyntax::nocash;
    bool lowercase = true;     // "DebugLowercase"
    bool hexlower = false;     // "DebugHexLower"
    bool localsymbols = false; // "DebugLocalSymbols"
};

enum : uint8_t { branch_none, branch_jump, branch_rst, branch_ret };

// The derived display tables for one set of options.
struct tdisasmtables {
    bool usebrackets = false, usedollar = false, rgbforms = false, wlaforms = false;
    std::array<std::string, 256> opprefix, opsuffix, cbtext, hexbyte;
    std::array<uint8_t, 256> operandkind{}; // instruction length in bytes
    std::array<uint8_t, 256> branchkind{};
    std::array<uint8_t, 256> condmask{}; // 0x80 zero flag, 0x10 carry flag; bit 0: condition is "clear"
    std::array<bool, 256> rmwopcodes{}, cbrmwopcodes{};
    std::array<uint8_t, 256> watchlength{};
    std::string hexprefix;
    tdisasmoptions options;

    explicit tdisasmtables(const tdisasmoptions& o = {}) { build(o); }
    void build(const tdisasmoptions& o);

    std::string hex16(uint16_t v) const { return hexbyte[v >> 8] + hexbyte[v & 0xFF]; }
    // Whether a conditional instruction's condition holds for the flags in F (always false for an
    // unconditional one).
    bool conditionholds(uint8_t opcode, uint8_t F) const {
        const uint8_t c = condmask[opcode];
        return c && (((c & F & 0xF0) != 0) != bool(c & 1));
    }
};

// M-cycles shown for an instruction: conditional branches as not taken, HALT and STOP 1, the illegal
// opcodes and the 0xCB prefix 0. cbcycletable is indexed by the byte after 0xCB.
extern const std::array<uint8_t, 256> cycletable;
extern const std::array<uint8_t, 256> cbcycletable;

// A search text lined up with the listing's columns: when its first word is the mnemonic of some
// instruction ("ld a," -> "ld   a,"), the word is padded to five characters; otherwise unchanged.
std::string searchtext(std::string_view text, const tdisasmtables& tables);

// The eleven opcodes the CPU locks up on.
bool isillegalopcode(uint8_t opcode);

// Names of 0xFF00-0xFF7F (empty where none), for operand comments.
std::string_view ioregname(uint8_t offset);
// The comment for an access to 0xFF00 + offset: the register's name, "int enable" for 0xFFFF.
std::string_view iocomment(uint8_t offset);

} // namespace yub
