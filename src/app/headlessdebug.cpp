#include "app/headlessdebug.h"
#include "debugger/disasmtables.h"
#include "debugger/expression.h"
#include "debugger/listing.h"
#include "debugger/textutil.h"
#include "settings/settingsfile.h"
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace yub {
namespace {

const char* const scriptcommands[] = {"continue", "step", "next",    "finish",    "regs",
                                      "eval",     "read", "disasm",  "backtrace", "watches",
                                      "quit",     "back", "runback", "backframe"};
const char* const reversecommands[] = {"back", "runback", "backframe"};

std::string firstword(const std::string& line, std::string& rest) {
    const std::string t(trim(line));
    const size_t blank = t.find_first_of(" \t");
    rest = blank == std::string::npos ? "" : std::string(trim(std::string_view(t).substr(blank)));
    return t.substr(0, blank);
}

std::vector<std::string> readscript(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("--script: cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string rest;
        const std::string word = firstword(line, rest);
        if (word.empty() || word[0] == '#') continue;
        bool known = false;
        for (const char* c : scriptcommands) known |= word == c;
        if (!known)
            throw std::invalid_argument("--script: line " + std::to_string(number) + ": unknown command " +
                                        word);
        lines.push_back(std::string(trim(line)));
    }
    return lines;
}

tevalcontext contextof(tdebuggercore& core) { return core.context(); }

// What a stop line may take of a symbol's text: stop lines stay lines.
std::string bounded(std::string text) {
    constexpr size_t most = 300;
    if (text.size() > most) text = text.substr(0, most) + "...";
    return text;
}

void addbreak(tdebuggercore& core, const std::string& text) {
    const size_t comma = text.find(',');
    const std::string where = text.substr(0, comma);
    const taddress a = parseaddress(where, contextof(core));
    if (a.address < 0) throw std::invalid_argument("--break: bad address '" + where + "'");
    tbreakpoint bp;
    bp.address = uint16_t(a.address);
    bp.bank = a.bank;
    if (comma != std::string::npos) {
        const std::string condition = text.substr(comma + 1);
        if (!parsecondition(condition, bp, &core.symbols, &core.notices))
            throw std::invalid_argument("--break: Invalid condition '" + condition + "'");
        bp.kind = kind_conditional;
    }
    core.addbreakpoint(bp);
}

void addwatch(tdebuggercore& core, const std::string& text) {
    const std::string usage = "--watch needs RANGE:r|w|rw[=VALUE]";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument(usage);
    std::string kinds = text.substr(colon + 1), value;
    if (const size_t eq = kinds.find('='); eq != std::string::npos) {
        value = kinds.substr(eq + 1);
        kinds.erase(eq);
    }
    const auto range = parseaccessrange(text.substr(0, colon), contextof(core));
    const auto byte = parseaccessvalue(value);
    if (!range || !byte || kinds.empty() || kinds.find_first_not_of("rwxj") != std::string::npos ||
        (value.empty() && text.find('=', colon) != std::string::npos))
        throw std::invalid_argument(usage + ": '" + text + "'");
    taccessbreakpoint ab;
    ab.banklow = range->banklow, ab.bankhigh = range->bankhigh;
    ab.startaddr = range->start, ab.endaddr = range->end;
    ab.value = *byte;
    ab.onread = kinds.find('r') != std::string::npos;
    ab.onwrite = kinds.find('w') != std::string::npos;
    ab.onexecute = kinds.find('x') != std::string::npos;
    ab.onjump = kinds.find('j') != std::string::npos;
    core.addaccessbreakpoint(ab);
}

} // namespace

std::string registerline(const cpustate& cpu) {
    cpustate r = cpu;
    packflags(r);
    char buf[96];
    std::snprintf(buf, sizeof buf, "regs: AF=%04X BC=%04X DE=%04X HL=%04X SP=%04X PC=%04X", r.AF(), r.BC(),
                  r.DE(), r.HL, r.SP, r.PC);
    return buf;
}

theadlessdebugger::theadlessdebugger(tgb& gb, const theadlessoptions& o, FILE* output)
    : core(gb), out(output), failonstop(o.failonstop), untilbreakpoint(o.untilbreakpoint),
      stopbacktrace(o.stopbacktrace) {
    core.frontend = this;
    core.messagedir = programfolder();
    core.settings.DebugMsgWindow = true;
    for (const std::string& name : o.checks)
        if (!enablecheck(core.settings, name)) throw std::invalid_argument("--checks: unknown check " + name);
    const uint32_t romsize = core.view.romsize();
    if (!o.sym.empty()) {
        if (!core.symbols.loadfile(o.sym, romsize))
            throw std::invalid_argument("--sym: cannot read " + o.sym);
    } else {
        loadsymbolsbeside(core.symbols, o.rom, romsize);
    }
    if (!o.script.empty()) script = readscript(o.script);
    for (const std::string& b : o.breaks) addbreak(core, b);
    for (const std::string& w : o.watches) addwatch(core, w);
    for (const std::string& w : o.watchexprs) core.watches.add(w);
    reverses = std::any_of(script.begin(), script.end(), [](const std::string& l) {
        std::string rest;
        const std::string word = firstword(l, rest);
        return std::find(std::begin(reversecommands), std::end(reversecommands), word) !=
               std::end(reversecommands);
    });
    const bool backtraces = std::any_of(script.begin(), script.end(),
                                        [](const std::string& l) { return l.starts_with("backtrace"); });
    if (stopbacktrace || backtraces) core.trackcallstack(true);
    if (!o.trace.empty()) {
        ttraceoptions t;
        if (!o.tracerange.empty()) {
            const auto r = parseaccessrange(o.tracerange, contextof(core));
            if (!r || o.tracerange.find('-') == std::string::npos)
                throw std::invalid_argument("--trace-range needs A-B: '" + o.tracerange + "'");
            t.low = r->start, t.high = r->end;
        }
        if (!o.tracefrom.empty()) {
            const taddress a = parseaddress(o.tracefrom, contextof(core));
            if (a.address < 0) throw std::invalid_argument("--trace-from: bad address '" + o.tracefrom + "'");
            t.fromaddress = a.address, t.frombank = a.bank;
        }
        std::string error;
        if (!core.starttrace(o.trace, t, error)) throw std::invalid_argument("--trace: " + error);
    }
    printnotices();
    if (untilbreakpoint) {
        tbreakpoint bp;
        bp.anypc = true;
        bp.kind = kind_ldbb;
        core.addbreakpoint(bp);
    }
    core.applyexceptionsettings();
}

void theadlessdebugger::stopped(tdebuggercore& c, const tstopinfo& stop) {
    if (ended_) return;
    ++stops;
    std::string line = "stop: " + stop.text;
    char at[16];
    std::snprintf(at, sizeof at, " at %04X", stop.address);
    line += at;
    if (!stop.symbol.empty()) line += " (" + bounded(stop.symbol) + ")";
    if (stop.accessaddress >= 0)
        line += ", access " + bounded(c.addresstext(stop.accessbank, uint16_t(stop.accessaddress), true));
    std::fprintf(out, "%s\n", line.c_str());
    if (stopbacktrace) printlines("backtrace: ", c.backtrace());
    printlines("watch: ", c.watchlines());
    const bool ldbb = untilbreakpoint && stop.reason == reason_breakpoint && !stop.midinstruction &&
                      c.gb.debugread(stop.address) == 0x40;
    // The script's commands for this stop run first; a command that resumes the machine carries
    // the run on to its next stop, where the script goes on. The run fails once the script has
    // nothing more to say at a stop.
    bool resumed = false;
    while (next < script.size() && !ended_)
        if (command(script[next++])) {
            resumed = true;
            break;
        }
    printnotices();
    if (!ended_ && ((failonstop && !resumed) || ldbb)) {
        ldbbhit_ = ldbb;
        endrun();
    }
    std::fflush(out);
}

void theadlessdebugger::printlines(const char* prefix, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) std::fprintf(out, "%s%s\n", prefix, bounded(l).c_str());
}

void theadlessdebugger::printnotices() {
    for (const std::string& n : core.notices.take()) std::fprintf(out, "notice: %s\n", n.c_str());
}

bool theadlessdebugger::finish(std::string& error) {
    if (core.tracing() && !core.stoptrace()) {
        error = "--trace: writing the trace log failed";
        return false;
    }
    return true;
}

void theadlessdebugger::debugmessage(const std::string& text) {
    if (!ended_) std::fprintf(out, "debugmsg: %s\n", text.c_str());
}

// Ends the run at this stop: the registers are kept and nothing more stops the machine, which
// finishes its frame at full speed.
void theadlessdebugger::endrun() {
    ended_ = true;
    endregs = core.gb.cpu;
    endregs.PC = instructionaddress(endregs); // also when stopped in the middle of the instruction
    core.settings = {};
    core.deleteall();
    core.applyexceptionsettings();
    core.run();
}

bool theadlessdebugger::command(const std::string& line) {
    std::string rest;
    const std::string word = firstword(line, rest);
    const tevalcontext context = contextof(core);
    if (word == "continue") return core.run(), true;
    if (word == "step") return core.trace(), true;
    if (word == "next") return core.nextline(), true;
    if (word == "finish") return core.stepout(), true;
    if (word == "quit") return endrun(), true;
    for (int kind = reverse_step; kind <= reverse_framestart; ++kind) {
        if (word != reversecommands[kind]) continue;
        if (core.reverse(treversekind(kind))) return true;
        std::fprintf(out, "%s: no history to go back in\n", word.c_str());
        return false;
    }
    if (word == "backtrace") {
        printlines("backtrace: ", core.backtrace());
        return false;
    }
    if (word == "watches") {
        printlines("watch: ", core.watchlines());
        return false;
    }
    if (word == "regs") {
        cpustate r = core.gb.cpu;
        r.PC = instructionaddress(r);
        std::fprintf(out, "%s\n", registerline(r).c_str());
    } else if (word == "eval") {
        try {
            std::fprintf(out, "eval: %s\n", evaluate(rest, context).c_str());
        } catch (const std::exception& e) {
            std::fprintf(out, "eval: invalid expression: %s\n", e.what());
        }
    } else {
        // read ADDR LEN and disasm ADDR N: an address text and a hexadecimal (read) or decimal count.
        std::istringstream args(rest);
        std::string where, count;
        args >> where >> count;
        const taddress a = parseaddress(where, context);
        char* end = nullptr;
        const auto n =
            word == "read" ? readhex(count) : std::optional<uint64_t>(std::strtoull(count.c_str(), &end, 10));
        if (word == "disasm" && (count.empty() || *end))
            return std::fprintf(out, "disasm: needs ADDR and N\n"), false;
        if (a.address < 0 || !n || *n > 0x10000) {
            std::fprintf(out, "%s: needs ADDR and a count\n", word.c_str());
            return false;
        }
        if (word == "read") {
            std::fprintf(out, "read %s:", core.addresstext(a.bank, uint16_t(a.address)).c_str());
            for (uint32_t i = 0; i < *n; ++i)
                std::fprintf(out, " %02X", core.debugread(a.bank, uint16_t(a.address + int(i)), true));
            std::fprintf(out, "\n");
        } else {
            const tdisasmtables tables;
            tlisting listing(core.view, tables, &core.symbols);
            listing.state.filemode = true;
            listing.state.showsymbols = core.symbols.loaded();
            listing.buildlines();
            for (int l = listing.lineof(uint16_t(a.address)), i = 0; i < int(*n) && l < listing.linecount();
                 ++i, ++l)
                std::fprintf(out, "disasm: %s\n", listing.linetext(l).c_str());
        }
    }
    return false;
}

} // namespace yub
