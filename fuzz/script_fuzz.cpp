// Fuzzes yub-headless's --script files: the reader, then the commands at the stops of a real
// machine (a breakpoint in the program's loop stops it every pass), with their address and
// expression texts, steps and the end of the run. A script that is refused raises the one-line
// error the program prints.
#include "app/headlessdebug.h"
#include "fuzzfile.h"
#include "statefuzzmachine.h"
#include <cstdio>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tfuzzmachine machine(false);
    static std::FILE* out = std::fopen("/dev/null", "w");
    yub::theadlessoptions o;
    o.rom = (fuzzing::fuzzfolder() / "game.gb").string(); // no symbol file beside it
    o.script = fuzzing::fuzzfile("script.txt", data, size).string();
    o.breaks = {"0150", "015C"};
    machine.gb.poweron();
    try {
        yub::theadlessdebugger debugger(machine.gb, o, out);
        for (int frame = 0; frame < 3 && !debugger.ended(); ++frame) machine.gb.runframe();
    } catch (const std::invalid_argument&) {
        // refused, with the line and the command named
    }
    return 0;
}
