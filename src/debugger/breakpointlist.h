// What the breakpoint windows show of the core's lists, and the records they make from the text
// typed into their edit fields. No window code here, so the texts are tested on their own.
#pragma once
#include "debugger/debuggercore.h"
#include "debugger/expression.h"
#include <optional>
#include <string>
#include <string_view>

namespace yub {

// The user's own breakpoints: not the temporary ones of the run commands, not the built-in checks
// (ld b,b, 16-bit inc/dec in OAM) and not the profiler's.
bool listedbreakpoint(const tbreakpoint& bp);
// "PC=1:4010  start  A=3C  (disabled)": the bank when it has one, the symbol there when symbols are
// loaded (in any bank for a breakpoint of any bank), then the condition or the kind.
std::string breakpointline(const tbreakpoint& bp, const tsymboltable& symbols);
// The edit fields of a listed breakpoint: its address text (empty for any PC) and its condition.
std::string breakpointaddresstext(const tbreakpoint& bp);
// With symbols, a named address by its name ("(frame_lo)=3").
std::string breakpointconditiontext(const tbreakpoint& bp, const tsymboltable* symbols = nullptr);

// A breakpoint from the two edit fields: an empty address breaks at every instruction, an empty
// condition always. On failure, error holds the message ("Invalid condition", "Invalid address").
std::optional<tbreakpoint> makebreakpoint(std::string_view address, std::string_view condition,
                                          tevalcontext context, std::string& error);

bool listedaccessbreakpoint(const taccessbreakpoint& ab);
// Range padded to 8, value padded to 12, checks ("r,w,x,j") padded to 21, the symbols of the
// range's ends ("frame_lo", "scores-shadow_map"), "  (disabled)".
std::string accessbreakpointline(const taccessbreakpoint& ab, const tsymboltable& symbols);
std::string accessrangetext(const taccessbreakpoint& ab);
std::string accessvaluetext(const taccessbreakpoint& ab);

struct taccesschecks {
    bool read = false, write = false, execute = false, jump = false;
};
// An access breakpoint from the edit fields; none when the range or the value is malformed.
std::optional<taccessbreakpoint> makeaccessbreakpoint(std::string_view range, std::string_view value,
                                                      taccesschecks checks, tevalcontext context);

} // namespace yub
