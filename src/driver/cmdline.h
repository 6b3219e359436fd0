// The command line: the ROM or state file to load, "-setting" texts for the settings record, the
// link cable's "-listen" and "-connect", and the input movie.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace yub {

struct tcommandlineerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct tdrivercommandline {
    std::string rom;
    // A save state given instead of a ROM (".sn0" to ".sn9"); its ROM is the one it names.
    std::string state;
    std::string demorec, demoplay;
    // "-patch": an IPS, UPS or BPS file applied to the ROM as it loads (absolute).
    std::string patch;
    int32_t demoofs = 0;
    // "-setting" key=value texts in command-line order.
    std::vector<std::string> settings;
    // "-listen" and "-connect" with their address; an empty address: the one the settings give.
    std::optional<std::string> listen, connect;
    // Files named before the last ROM or state file: only one is loaded, and the user is told.
    std::vector<std::string> ignored;

    bool movie() const { return !demorec.empty() || !demoplay.empty(); }
};

// args without the program name. Throws tcommandlineerror for an unknown option, a missing value
// or two movies at once. A ROM or state file named without "-rom" is made absolute.
tdrivercommandline parsedrivercommandline(const std::vector<std::string>& args);

// Whether a file is a save state by its name: ".sn0" to ".sn9" in any letter case.
bool isstatefile(const std::string& path);

class tgb;
// Starts the movie the command line asks for on the machine. Throws tmovieerror when its file
// cannot be opened.
void startcommandlinemovie(tgb& machine, const tdrivercommandline& cmd);

} // namespace yub
