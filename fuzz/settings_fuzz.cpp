// The settings file reader on arbitrary bytes: no crash, no unbounded growth, and what it writes
// reads back to the same file (a settings file settles after one read and write).
#include "settings/settingsfile.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    yub::tsettings s;
    yub::readsettingstext(s, std::string(reinterpret_cast<const char*>(data), size));
    const std::string first = yub::settingsfiletext(s);
    yub::tsettings again;
    yub::readsettingstext(again, first);
    if (yub::settingsfiletext(again) != first) {
        std::fprintf(stderr, "the written settings file does not read back to itself\n");
        std::abort();
    }
    return 0;
}
