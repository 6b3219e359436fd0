// The options that cartridges and the ROM loader read, with the defaults of a fresh settings file.
// The machine's settings record hands the active values over; a cartridge keeps a pointer to them so
// a changed option takes effect without re-creating the cartridge.
#pragma once
#include <string>

namespace yub {

struct tcartsettings {
    bool EmulateSramD = true;         // a RAM-disable write really locks cartridge RAM
    int UninitedWRAM = 0;             // 0 close to hardware, 1 fixed value, 2 random
    std::string WRAMinitvalue = "00"; // hexadecimal byte for UninitedWRAM = 1
    bool LoadRomWarnings = true;      // the loader's findings are shown
    bool LoadRomErrors = true;
    bool PDCartMode = false; // troubleshooting mode for broken homebrew carts
    bool RTCVBA = true;      // append the clock block to the battery file
    bool RTCLegacy = true;   // also write the ".rtc" clock file
    int SystemMode = 3;      // see choosesystemmode
    std::string SaveRamDir;  // folder for battery files; empty: beside the ROM
};

// The defaults, for cartridges created without a settings record (tests, thumbnails).
const tcartsettings& defaultcartsettings();

} // namespace yub
