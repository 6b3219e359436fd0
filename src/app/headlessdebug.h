// The debugger without a window, for yub-headless: breakpoints, watches and exception checks from
// the command line, a script of commands run at each stop, one line printed per stop and per debug
// message.
#pragma once
#include "app/headlessoptions.h"
#include "debugger/debuggercore.h"
#include <cstdio>
#include <string>
#include <vector>

namespace yub {

class theadlessdebugger : public tdebugfrontend {
  public:
    // Throws std::invalid_argument with a one-line message for a bad option or script. The machine
    // is powered on, its cartridge attached; the ROM's symbol file is loaded unless --sym names one.
    theadlessdebugger(tgb& gb, const theadlessoptions& options, FILE* out = stdout);

    void stopped(tdebuggercore& core, const tstopinfo& stop) override;
    void debugmessage(const std::string& text) override;

    // The run has ended at a stop (--fail-on-stop, "quit", the ld b,b of --until-breakpoint).
    bool ended() const { return ended_; }
    // The registers at that stop.
    const cpustate& endregisters() const { return endregs; }
    bool anystop() const { return stops > 0; }
    bool ldbbhit() const { return ldbbhit_; }
    // The script goes back (back, runback, backframe): the run keeps its history.
    bool goesback() const { return reverses; }
    // After the run: closes the trace log; false with the reason when writing it failed.
    bool finish(std::string& error);

    tdebuggercore core;

  private:
    bool command(const std::string& line); // true when it resumed the machine
    void endrun();
    void printlines(const char* prefix, const std::vector<std::string>& lines);
    void printnotices();

    FILE* out;
    bool failonstop, untilbreakpoint, stopbacktrace;
    std::vector<std::string> script;
    size_t next = 0;
    bool ended_ = false, ldbbhit_ = false, reverses = false;
    int stops = 0;
    cpustate endregs;
};

// "regs: AF=xxxx BC=xxxx DE=xxxx HL=xxxx SP=xxxx PC=xxxx", PC as the record holds it.
std::string registerline(const cpustate& cpu);

} // namespace yub
