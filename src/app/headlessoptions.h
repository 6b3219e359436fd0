// Command line of yub-headless.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace yub {

struct theadlessoptions {
    std::string rom;
    std::string patch; // applied to the ROM as it loads
    std::string model = "auto";
    long frames = 600;
    bool untilbreakpoint = false, serial = false, regs = false, bench = false;
    bool nodraw = false;  // run without the renderer, for comparing speed
    bool hash = false;    // print a digest of the frames and the clock, to compare runs
    bool battery = false; // load and save the battery file beside the ROM
    std::vector<std::pair<uint16_t, uint32_t>> peeks; // address, length
    std::string screenshot;
    std::string wav;                  // the sound of the run, as a 16-bit stereo WAV file
    std::string dumpsram;             // the cartridge RAM after the run, as a battery file holds it
    std::string loadstate, savestate; // a save state to start from, and one written at the end
    std::vector<std::pair<std::string, std::string>> settings;
    std::string bootrom;
    std::vector<std::string> cheats; // cheat codes in canonical form, enabled from the start
    // The debugger without a window.
    std::vector<std::string> breaks;  // ADDR[,CONDITION]
    std::vector<std::string> watches; // RANGE:r|w|rw[=VALUE]
    std::vector<std::string> checks;  // names of exception checks, or "all"
    std::string sym, script;
    bool failonstop = false;
    std::vector<std::string> watchexprs;      // watches printed at each stop
    std::string trace, tracerange, tracefrom; // trace log file, A-B, ADDR or symbol
    bool stopbacktrace = false;               // the call stack after each stop line
    // The link cable: listen on a port (0: any free one, printed as "listening: PORT") or connect
    // to HOST:PORT.
    std::string listen, connect;
    double linktimeout = 0; // seconds to wait for a peer that runs; 0: the default
    // The history: kept while running (--history, for timing it), and --rewind frames gone back
    // at the end of the run.
    bool history = false;
    long rewind = 0;
    // A debug adapter protocol server on this port of the loopback address (0: a free one, printed
    // as "dap: listening on PORT"); -1: none. The ROM is then optional (the client's launch names one).
    int dap = -1;
    bool help = false;
    bool debugger() const {
        return !breaks.empty() || !watches.empty() || !checks.empty() || !sym.empty() || !script.empty() ||
               failonstop || !watchexprs.empty() || !trace.empty() || stopbacktrace;
    }
};

// Throws std::invalid_argument with a one-line message for a bad argument.
theadlessoptions parseheadlessoptions(int argc, const char* const* argv);

extern const char* const headlessusage;

} // namespace yub
