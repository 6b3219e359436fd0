// The driver's part of the command line: the ROM to load and the input movie. Options of other
// parts ("-setting", "-listen", "-connect") are passed through in order for their owners.
#pragma once
#include <cstdint>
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
    std::string demorec, demoplay;
    int32_t demoofs = 0;
    // Options for other parts with their value ("" when none was given), in command-line order.
    std::vector<std::pair<std::string, std::string>> passed;

    bool movie() const { return !demorec.empty() || !demoplay.empty(); }
};

// args without the program name. Throws tcommandlineerror for an unknown option, a missing value
// or two movies at once.
tdrivercommandline parsedrivercommandline(const std::vector<std::string>& args);

class tgb;
// Starts the movie the command line asks for on the machine. Throws tmovieerror when its file
// cannot be opened.
void startcommandlinemovie(tgb& machine, const tdrivercommandline& cmd);

} // namespace yub
