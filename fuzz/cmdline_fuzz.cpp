// Fuzzes the two command lines: the desktop program's (its options, "-setting" texts into the
// settings record, the link's start and the linked-movie check) and yub-headless's options. The
// arguments are the input split at zero bytes; the first byte chooses the program.
#include "app/headlessoptions.h"
#include "driver/cmdline.h"
#include "settings/settingscmdline.h"
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg), arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    args.push_back(arg);
    if (data[0] & 1) {
        std::vector<const char*> argv{"yub-headless"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        try {
            (void)yub::parseheadlessoptions(int(argv.size()), argv.data());
        } catch (const std::invalid_argument&) {
        }
        return 0;
    }
    try {
        const yub::tdrivercommandline c = yub::parsedrivercommandline(args);
        yub::tsettings stored;
        const auto problems = yub::applysettingarguments(stored, c.settings);
        (void)yub::linkstart(c, stored);
        (void)yub::linkedmovieproblem(c, stored);
        (void)problems;
    } catch (const yub::tcommandlineerror&) {
    }
    return 0;
}
