// Breakpoint conditions: "A=$10", "(HL)>=$80", "ROMBANK!=1", or an operand alone ("changed").
#pragma once
#include "debugger/expression.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace yub {

enum toperandkind : int32_t {
    operand_number = 0,
    operand_byteat = 1,     // the byte at a fixed address
    operand_reg8 = 2,       // register or flag, numbered as reg8names
    operand_reg16 = 4,      // register pair, numbered as reg16names
    operand_byteatreg = 5,  // the byte at the address a register pair holds
    operand_changed = 6,    // operand B of a condition without operator
    operand_expression = 7, // a special value the expression evaluator computes
};

enum tcompare : int32_t { compare_eq, compare_gt, compare_lt, compare_ne, compare_le, compare_ge };

inline constexpr const char* reg8names[10] = {"B", "C", "D", "E", "H", "L", "A", "ZERO", "CARRY", "IME"};
inline constexpr const char* reg16names[6] = {"BC", "DE", "HL", "PC", "SP", "AF"};

// An execution breakpoint; the condition fields are filled by parsecondition.
struct tbreakpoint {
    uint16_t address = 0;
    int32_t bank = -1;
    bool anypc = false;
    int32_t reason = 1;
    bool disabled = false;
    bool temporary = false;
    int32_t kind = 0; // 0 plain, 1 conditional, 4 ld b,b, 5 16-bit inc/dec in OAM, 6 step out, 8 profiler
    int64_t operanda = 0, operandb = 0;
    int32_t kinda = operand_number, kindb = operand_number;
    int32_t compare = compare_eq;
    std::string exprtext; // operand A as typed, for operand_expression
    int64_t lastvalue = 0;
    bool lastresult = false;
};

// Fills the condition fields of bp; false for an invalid condition (nothing is changed then). With
// symbols, an operand may name one: "(frame_lo)=$3C" is the byte at that symbol.
bool parsecondition(std::string_view text, tbreakpoint& bp);
bool parsecondition(std::string_view text, tbreakpoint& bp, const tsymboltable* symbols,
                    tnotices* notices = nullptr);
// The condition as the breakpoints window shows it; with symbols, a named address by its name.
std::string conditiontext(const tbreakpoint& bp, const tsymboltable* symbols = nullptr);

// The current value of one operand; values that cannot be read count as 0.
int64_t operandvalue(int32_t kind, int64_t operand, const std::string& exprtext, tevalcontext context);

// Tests a conditional breakpoint's condition: a comparison hits when it becomes true (not while it
// stays true), a "changed" condition when the value differs from the last test.
bool conditionhit(tbreakpoint& bp, tevalcontext context);

} // namespace yub
