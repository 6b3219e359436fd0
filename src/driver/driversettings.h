// The options the driver reads, with the defaults of a fresh settings file, and the colour model's
// and the debugger's blocks it hands on. Field names are the keys of the settings file; the settings
// record (settings/settingsrecord.h) holds this part with the rest.
#pragma once
#include "cart/cartsettings.h"
#include "core/settings.h"
#include "debugger/debuggersettings.h"
#include "driver/input.h"
#include "video/colorsettings.h"
#include <cstdint>
#include <string>

namespace yub {

struct tdriversettings : tcolorsettings, tdebuggersettings {
    tcoresettings core;
    tcartsettings cart;
    tkeytables keys = defaultkeytables(); // "Joypad", "JoystickBtn", "JoystickNum"

    // Pacing.
    double Speed = 1.0;
    double UndelayedSpeed = 10.0;
    int32_t MaxSkip = 3;
    bool Sleep = true;
    bool FrameRate = false;
    bool OnScreenMessages = true; // short messages over the picture (state saved, paused, ...)
    bool IntegerScale = false;    // the picture at whole multiples of its size only
    int32_t VSync = 0;
    int32_t JoySleep = 1; // 0 off, 1 auto, 2 on
    double JoySleepMargin = 0.007;
    bool fastSGB = false;
    bool CpuMeter = true;
    bool DebugEsc = true;

    // The history kept while playing, for rewind and the debugger's step back: on or off, a
    // snapshot every RewindInterval frames, at most RewindBudget MiB. A snapshot costs about as
    // much as half a frame of a program that halts a lot; every 8th frame keeps the cost under a
    // tenth, and going back replays at most 7 frames.
    bool Rewind = true;
    int32_t RewindInterval = 8;
    int32_t RewindBudget = 64;
    int32_t RewindKey = 0x08;  // virtual-key code of the key held to rewind: Backspace
    int32_t RewindButton = 17; // joypad 1's controller input held to rewind (the left shoulder); -1 none

    // Input.
    int32_t MBC7Joystick = 0; // the MBC7's tilt: 0 the mouse, else the controller of that number
    bool JoyKbFocus = true;   // keyboard works only while the application has the focus
    bool JoyFocus = true;     // game controllers likewise
    bool RemoteJoy = true;

    // ROM loading ("LoadRomWarnings" and "LoadRomErrors" are the cartridge part's).
    std::string RomDir;

    // Sound.
    bool WaveOut = true; // the sound card output
    bool WavFileOut = false;
    bool Outchan = false;
    double Samplerate = 44100;
    bool EightBits = false; // "8Bits"
    bool SoundMono = false;
    int32_t SoundBufSize = 57;
    int32_t SoundPages = 4;
    int32_t SoundPagesAhead = 3;
    std::string SoundOut = "auto";
    bool SoundNoTimed = false;
    bool DSoundWarning = false;
    bool SQWave = true;
    bool CH3CacheCap = true;
    int32_t Volume = 90;
    // With "Pitch" on the speed factor raises the pitch and the music keeps its tempo; off, the music
    // plays faster at its own pitch.
    bool Pitch = false;

    // States and cheats.
    bool CheatAutoSave = false, StateAutoConvert = true, StateRomPath = false, StateForm2 = true;
    bool ScrnshotSgbBorder = false;

    // Recording.
    bool RecordMovie = false;
    bool RecordAVI = false;
    bool RecordHalfSpeed = true;
    std::string RecordAVIfourCC = "DIB";
    // The video recording's format: "avi" (uncompressed, with PCM sound), "mp4", "webm", "gif", "apng".
    std::string RecordFormat = "avi";
    std::string RecordPrefix = "yub";

    // Picture.
    bool LCDcolors = true;
    bool SpriteLimit = true;
    bool SGBnocolors = false;
    int32_t Border = 1;
    std::string Background = "backgrnd.bmp";
    std::string BackgroundGBC;
    std::string ReflectorColor;

    // Video output.
    std::string GfxOut = "auto";
    std::string Doubler = "off";
    bool Blend = false;
    int32_t bpp = 0;
    bool DDrawWarning = false;
    bool DDrawFS = false;
    bool TripleBuffer = false;
    int32_t DDrawBB = 1;
    bool DDrawForceNT6 = false;
    // The full-screen mode size stays in the file for the files that carry it; full screen here
    // scales the picture to the whole screen and switches no display mode.
    std::string DDrawFSWidth = "640", DDrawFSHeight = "480", DDrawFSHz;
    bool nullgfx = false;

    // Link cable: listen at start.
    bool LinkAutoListen = true;
};

} // namespace yub
