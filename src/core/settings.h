// The options the machine core reads, with their defaults. The driver copies them from the active
// settings record before a reset.
#pragma once
#include <cstdint>
#include <string>

namespace yub {

struct tcoresettings {
    int SystemMode = 3;
    bool BootromEnabled = false;
    std::string DmgBootRom, CgbBootRom;
    int UninitedWRAM = 0; // 0 close to reality, 1 fixed value, 2 random
    std::string WRAMinitvalue = "00";
    bool DebugWRAMbreak = false;
    bool GBCpalPD = false;
    bool DetectGBP = false, DetectGBA = false;
    bool EmulateHaltBug = true;
    bool EmulateInaccVRAM = true;
    bool WaitloopDetect = true;
    bool JoyRandom = true;
    bool JoyOpposite = false;
};

} // namespace yub
