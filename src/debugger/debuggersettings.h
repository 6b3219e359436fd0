// The options the debugger core takes from the settings, with the defaults of a fresh settings file:
// the checks that stop the machine and where debug messages go. Field names are the keys of the
// settings file; the driver hands them to the debugger, and the settings record
// (settings/settingsrecord.h) holds this part with the rest.
#pragma once

namespace yub {

struct tdebuggersettings {
    bool DebugEcho = false, DebugHaltBugBreak = false, DebugSgbStartBreak = false, DebugVRAMbreak = false;
    bool DebugDisableLCD = false, DebugOAMDMABreak = false, DebugSramBreak = false;
    bool DebugMBCaddr = false, DebugSrcBrk = false, DebugInc16OAMBreak = false, DebugScreen = false;
    bool DebugMsgFile = false, DebugMsgFileTS = false, DebugMsgWindow = false;
};

} // namespace yub
