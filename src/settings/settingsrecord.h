// The settings record: every user option with its default, the key bindings, the 16 DMG colours and
// the recent ROMs. The parts the core, the cartridges, the driver and the colour model read are the
// blocks they declare in their own folders; the record holds them and adds the options of the
// windows, the debugger and the link.
// Field names are the keys of the settings file; the one table of keys is in settingstable.h.
#pragma once
#include "driver/driversettings.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace yub {

// The file format's version; files written before it are upgraded when read.
constexpr int32_t settingsversion = 151;

struct tsettings : tdriversettings {
    int32_t Version = settingsversion;

    // Main window.
    int32_t Width = 320, Height = 288, WinX = 0, WinY = 0;
    int32_t ScreenWidth = 0, ScreenHeight = 0;
    int32_t Windowmode = 0, FullscreenMode = 1;
    bool PauseOnDefocus = false, NoWindow = false, DblClickBorderless = false, StayOnTop = false;
    bool StartOpen = false;    // ask for a ROM at start when none is given
    bool RecentFrozen = false; // the recent-ROM list keeps its entries
    std::string LastRomDir;

    // Debugger windows (the debugger core's own options are its block).
    bool DebugMemLive = true;
    bool DebugScreenPreferKeys = false, DebugStrictRun = false, DebugHexLower = false;
    bool DebugLocalSymbols = false, DebugLowercase = true, DebugCountedClocks = true, DebugMsgDisasm = true;
    bool StartDebug = false;
    bool RegClick = true;
    std::string DisasmSyntax = "no$gmb";
    std::string DebugFont = "courier new";
    // The debugger window's place and size (Qt's saved geometry in base64) and its code/memory split.
    std::string DebugWindow;
    double DebugSplitRatio = 0.66;
    // Where the debugger's other windows were left: "x,y,width,height", empty for the default.
    std::string VramWindow, IoMapWindow, BreakpointsWindow, AccessBreakpointsWindow, DebugMessagesWindow;
    std::string JoypadsWindow, SgbPacketsWindow, CallStackWindow, WatchesWindow;
    int32_t DebugBgColor = 0xFFFFFF, DebugTextColor = 0, DebugHLTextColor = 0xFFFFFF, DebugBrkColor = 0xFF;
    int32_t DebugCurrentColor = 0xFF0000, DebugHilightColor = 0x808080, DebugFreezeColor = 0xFFFF;
    int32_t DebugHiddenColor = 0x606060, DebugFontSize = 9, DebugFontDense = 2;
    int32_t DataFollow = 0;

    // Accuracy: 0 "Emulate as in reality", 1 "Troubleshoot broken PD roms".
    int32_t PDMode = 0;
    bool BOpendialog = false;

    // Link cable.
    std::string LinkListenAddr = "8765";
    std::string LinkConnectAddr = "127.0.0.1";
    bool LinkAutoConnect = true;

    // Besides the table: the recent ROMs (most recent first, empty entries unused) and the user's
    // colour schemes as their file text.
    std::array<std::string, 10> recent;
    std::array<std::string, 10> recentstates; // "RecentState0"-"RecentState9", the same for states
    std::vector<std::string> colorschemes;
};

} // namespace yub
