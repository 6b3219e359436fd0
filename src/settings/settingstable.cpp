#include "settings/settingstable.h"
#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>

namespace yub {

namespace {

template <class T> constexpr tsettingtype typeoffield() {
    if constexpr (std::is_same_v<T, int32_t>)
        return tsettingtype::integer;
    else if constexpr (std::is_same_v<T, bool>)
        return tsettingtype::boolean;
    else if constexpr (std::is_same_v<T, std::string>)
        return tsettingtype::string;
    else {
        static_assert(std::is_same_v<T, double>, "a setting is an int32_t, bool, std::string or double");
        return tsettingtype::real;
    }
}

template <class F> using fieldtype = std::remove_reference_t<std::invoke_result_t<F, tsettings&>>;

// The field's type decides the entry's type, so the two cannot disagree.
template <class F> tsettingentry makeentry(const char* name, F) {
    return {name, typeoffield<fieldtype<F>>(), [](tsettings& s) -> void* { return &F{}(s); }};
}

template <class F, class G> tsettingentry makeentry(const char* name, F f, G) {
    static_assert(std::is_same_v<fieldtype<F>, fieldtype<G>>);
    tsettingentry e = makeentry(name, f);
    e.mirror = [](tsettings& s) -> void* { return &G{}(s); };
    return e;
}

#define SETTING(name, field)                                                                                 \
    makeentry(                                                                                               \
        name, [](tsettings & s) -> auto& { return s.field; })
#define SETTING2(name, field, mirror)                                                                        \
    makeentry(                                                                                               \
        name, [](tsettings & s) -> auto& { return s.field; },                                                \
        [](tsettings & s) -> auto& { return s.mirror; })

const std::array<tsettingentry, 166>& table() {
    static const std::array<tsettingentry, 166> entries = {{
        SETTING("Version", Version),
        SETTING("WaveOut", WaveOut),
        SETTING("WavFileOut", WavFileOut),
        SETTING("Outchan", Outchan),
        SETTING("Samplerate", Samplerate),
        SETTING("8Bits", EightBits),
        SETTING("SoundMono", SoundMono),
        SETTING("RecordPrefix", RecordPrefix),
        SETTING("RecordMovie", RecordMovie),
        SETTING("RecordAVI", RecordAVI),
        SETTING("RecordAVIfourCC", RecordAVIfourCC),
        SETTING("RecordHalfSpeed", RecordHalfSpeed),
        SETTING("LastRomDir", LastRomDir),
        SETTING("RomDir", RomDir),
        SETTING("SaveRamDir", cart.SaveRamDir),
        SETTING("Width", Width),
        SETTING("Height", Height),
        SETTING("WinX", WinX),
        SETTING("WinY", WinY),
        SETTING("ScreenWidth", ScreenWidth),
        SETTING("ScreenHeight", ScreenHeight),
        SETTING("PauseOnDefocus", PauseOnDefocus),
        SETTING("NoWindow", NoWindow),
        SETTING("DblClickBorderless", DblClickBorderless),
        SETTING("Windowmode", Windowmode),
        SETTING("FullscreenMode", FullscreenMode),
        SETTING("Gamma", Gamma),
        SETTING("ColorSaturation", ColorSaturation),
        SETTING("ColorWhitepoint", ColorWhitepoint),
        SETTING("ReflectorColor", ReflectorColor),
        SETTING("DetectGBP", core.DetectGBP),
        SETTING("DetectGBA", core.DetectGBA),
        SETTING("StayOnTop", StayOnTop),
        SETTING("FrameRate", FrameRate),
        SETTING("MaxSkip", MaxSkip),
        SETTING("CheatAutoSave", CheatAutoSave),
        SETTING("StateAutoConvert", StateAutoConvert),
        SETTING("StateRomPath", StateRomPath),
        SETTING("RTCLegacy", cart.RTCLegacy),
        SETTING("RTCVBA", cart.RTCVBA),
        SETTING("Volume", Volume),
        SETTING("LCDcolors", LCDcolors),
        SETTING("Interpolation", Interpolation),
        SETTING("Pitch", Pitch),
        SETTING("Sleep", Sleep),
        SETTING("JoySleep", JoySleep),
        SETTING("JoySleepMargin", JoySleepMargin),
        SETTING("JoyRandom", core.JoyRandom),
        SETTING("WaitloopDetect", core.WaitloopDetect),
        SETTING("Speed", Speed),
        SETTING("UndelayedSpeed", UndelayedSpeed),
        SETTING("Background", Background),
        SETTING("BackgroundGBC", BackgroundGBC),
        SETTING("SoundBufSize", SoundBufSize),
        SETTING("SoundPages", SoundPages),
        SETTING("SoundPagesAhead", SoundPagesAhead),
        SETTING("Border", Border),
        SETTING("Blend", Blend),
        SETTING("Doubler", Doubler),
        SETTING("StartOpen", StartOpen),
        SETTING("RecentFrozen", RecentFrozen),
        SETTING("SQWave", SQWave),
        SETTING("CH3CacheCap", CH3CacheCap),
        SETTING("SGBnocolors", SGBnocolors),
        SETTING("ScrnshotSgbBorder", ScrnshotSgbBorder),
        SETTING("nullgfx", nullgfx),
        SETTING("bpp", bpp),
        SETTING("DSoundWarning", DSoundWarning),
        SETTING("SoundOut", SoundOut),
        SETTING("SoundNoTimed", SoundNoTimed),
        SETTING("GfxOut", GfxOut),
        SETTING("DDrawBB", DDrawBB),
        SETTING("DDrawFS", DDrawFS),
        SETTING("DDrawForceNT6", DDrawForceNT6),
        SETTING("TripleBuffer", TripleBuffer),
        SETTING("DDrawFSWidth", DDrawFSWidth),
        SETTING("DDrawFSHeight", DDrawFSHeight),
        SETTING("DDrawFSHz", DDrawFSHz),
        SETTING("DDrawWarning", DDrawWarning),
        SETTING("VSync", VSync),
        SETTING("fastSGB", fastSGB),
        SETTING("SpriteLimit", SpriteLimit),
        SETTING("DebugEcho", DebugEcho),
        SETTING("EmulateHaltBug", core.EmulateHaltBug),
        SETTING("DebugHaltBugBreak", DebugHaltBugBreak),
        SETTING("DebugSgbStartBreak", DebugSgbStartBreak),
        SETTING("EmulateInaccVRAM", core.EmulateInaccVRAM),
        SETTING("DebugVRAMbreak", DebugVRAMbreak),
        SETTING("DebugDisableLCD", DebugDisableLCD),
        SETTING("DebugOAMDMABreak", DebugOAMDMABreak),
        SETTING("DebugMemLive", DebugMemLive),
        SETTING("EmulateSramD", cart.EmulateSramD),
        SETTING("DebugSramBreak", DebugSramBreak),
        SETTING("DebugMBCaddr", DebugMBCaddr),
        SETTING("DebugSrcBrk", DebugSrcBrk),
        SETTING2("UninitedWRAM", core.UninitedWRAM, cart.UninitedWRAM),
        SETTING2("WRAMinitvalue", core.WRAMinitvalue, cart.WRAMinitvalue),
        SETTING("DebugWRAMbreak", core.DebugWRAMbreak),
        SETTING("DebugInc16OAMBreak", DebugInc16OAMBreak),
        SETTING("DebugScreen", DebugScreen),
        SETTING("DebugScreenPreferKeys", DebugScreenPreferKeys),
        SETTING("DebugStrictRun", DebugStrictRun),
        SETTING("DebugHexLower", DebugHexLower),
        SETTING("DebugLocalSymbols", DebugLocalSymbols),
        SETTING("DisasmSyntax", DisasmSyntax),
        SETTING("DebugLowercase", DebugLowercase),
        SETTING("DebugCountedClocks", DebugCountedClocks),
        SETTING("DebugMsgDisasm", DebugMsgDisasm),
        SETTING("DebugMsgFile", DebugMsgFile),
        SETTING("DebugMsgFileTS", DebugMsgFileTS),
        SETTING("DebugMsgWindow", DebugMsgWindow),
        SETTING("CpuMeter", CpuMeter),
        SETTING2("SystemMode", core.SystemMode, cart.SystemMode),
        SETTING("RegClick", RegClick),
        SETTING("StartDebug", StartDebug),
        SETTING("DebugEsc", DebugEsc),
        SETTING("DebugBgColor", DebugBgColor),
        SETTING("DebugTextColor", DebugTextColor),
        SETTING("DebugHLTextColor", DebugHLTextColor),
        SETTING("DebugBrkColor", DebugBrkColor),
        SETTING("DebugCurrentColor", DebugCurrentColor),
        SETTING("DebugHilightColor", DebugHilightColor),
        SETTING("DebugFreezeColor", DebugFreezeColor),
        SETTING("DebugHiddenColor", DebugHiddenColor),
        SETTING("DebugFontSize", DebugFontSize),
        SETTING("DebugFont", DebugFont),
        SETTING("DebugFontDense", DebugFontDense),
        SETTING("DebugWindow", DebugWindow),
        SETTING("DebugSplitRatio", DebugSplitRatio),
        SETTING("VramWindow", VramWindow),
        SETTING("IoMapWindow", IoMapWindow),
        SETTING("BreakpointsWindow", BreakpointsWindow),
        SETTING("AccessBreakpointsWindow", AccessBreakpointsWindow),
        SETTING("DebugMessagesWindow", DebugMessagesWindow),
        SETTING("JoypadsWindow", JoypadsWindow),
        SETTING("SgbPacketsWindow", SgbPacketsWindow),
        SETTING("CallStackWindow", CallStackWindow),
        SETTING("WatchesWindow", WatchesWindow),
        SETTING("DataFollow", DataFollow),
        SETTING("PDMode", PDMode),
        SETTING("PDCartMode", cart.PDCartMode),
        SETTING("GBCpalPD", core.GBCpalPD),
        SETTING("LoadRomErrors", cart.LoadRomErrors),
        SETTING("LoadRomWarnings", cart.LoadRomWarnings),
        SETTING("BOpendialog", BOpendialog),
        SETTING("StateForm2", StateForm2),
        SETTING("JoyFocus", JoyFocus),
        SETTING("JoyKbFocus", JoyKbFocus),
        SETTING("JoyOpposite", core.JoyOpposite),
        SETTING("RemoteJoy", RemoteJoy),
        SETTING("LinkListenAddr", LinkListenAddr),
        SETTING("LinkConnectAddr", LinkConnectAddr),
        SETTING("LinkAutoConnect", LinkAutoConnect),
        SETTING("LinkAutoListen", LinkAutoListen),
        SETTING("DmgBootRom", core.DmgBootRom),
        SETTING("CgbBootRom", core.CgbBootRom),
        SETTING("BootromEnabled", core.BootromEnabled),
        SETTING("MBC7Joystick", MBC7Joystick),
        // The desktop's own, after the classic table.
        SETTING("OnScreenMessages", OnScreenMessages),
        SETTING("IntegerScale", IntegerScale),
        SETTING("RecordFormat", RecordFormat),
        SETTING("Rewind", Rewind),
        SETTING("RewindInterval", RewindInterval),
        SETTING("RewindBudget", RewindBudget),
        SETTING("RewindKey", RewindKey),
        SETTING("RewindButton", RewindButton),
    }};
    return entries;
}

#undef SETTING
#undef SETTING2

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool sameignoringcase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

template <class T> T& fieldof(tsettings& s, const tsettingentry& e) {
    if (e.type != typeoffield<T>())
        throw std::logic_error(std::string("setting ") + e.name + " has another type");
    return *static_cast<T*>(e.field(s));
}

// Where a value outside these bounds would break the program (a sound page of -1 bytes, a speed the
// frame pacing cannot reach) or has no meaning. Settings not listed take any number; "Volume" and a
// "Speed" of 0 or less are limited after a file is read, as they always were.
struct tsettingrange {
    const char* name;
    double low, high;
};
constexpr tsettingrange ranges[] = {
    {"Speed", 0, 1000},        {"UndelayedSpeed", 0, 1000}, {"Gamma", 0.1, 10},    {"ColorSaturation", 0, 4},
    {"JoySleepMargin", 0, 1},  {"SoundBufSize", 1, 1000},   {"SoundPages", 2, 64}, {"SoundPagesAhead", 0, 64},
    {"MaxSkip", 0, 100},       {"Width", 0, 32768},         {"Height", 0, 32768},  {"Border", 0, 3},
    {"SystemMode", 0, 7},      {"DebugFontSize", 1, 200},   {"JoySleep", 0, 2},    {"RewindInterval", 1, 600},
    {"RewindBudget", 1, 4096},
};

// Refuses a number outside its setting's range, naming the range.
void checkrange(const tsettingentry& e, double v, std::string_view text) {
    for (const tsettingrange& r : ranges)
        if (std::string_view(r.name) == e.name && !(v >= r.low && v <= r.high))
            throw tsettingerror("\"" + std::string(trimmed(text).substr(0, 32)) + "\" is out of range (" +
                                formatsettingreal(r.low) + " to " + formatsettingreal(r.high) +
                                "); the setting keeps its value");
}

template <class T> void copymirror(tsettings& s, const tsettingentry& e) {
    if (e.mirror) *static_cast<T*>(e.mirror(s)) = *static_cast<T*>(e.field(s));
}

} // namespace

std::span<const tsettingentry> settingentries() { return table(); }

const tsettingentry* findsetting(std::string_view name) {
    for (const tsettingentry& e : table())
        if (sameignoringcase(e.name, name)) return &e;
    return nullptr;
}

int32_t& settinginteger(tsettings& s, const tsettingentry& e) { return fieldof<int32_t>(s, e); }
bool& settingboolean(tsettings& s, const tsettingentry& e) { return fieldof<bool>(s, e); }
std::string& settingstring(tsettings& s, const tsettingentry& e) { return fieldof<std::string>(s, e); }
double& settingreal(tsettings& s, const tsettingentry& e) { return fieldof<double>(s, e); }

void copymirrors(tsettings& s) {
    for (const tsettingentry& e : table()) {
        switch (e.type) {
            case tsettingtype::integer: copymirror<int32_t>(s, e); break;
            case tsettingtype::boolean: copymirror<bool>(s, e); break;
            case tsettingtype::string: copymirror<std::string>(s, e); break;
            case tsettingtype::real: copymirror<double>(s, e); break;
        }
    }
}

std::optional<int32_t> parsesettinginteger(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> parsesettingreal(std::string_view text) {
    std::string t(trimmed(text));
    if (!t.empty() && t.front() == '+') t.erase(0, 1);
    // A file edited by hand where the decimal separator is a comma.
    if (t.find('.') == std::string::npos)
        if (const size_t comma = t.find(','); comma != std::string::npos) t[comma] = '.';
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string formatsettingreal(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[512];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 8);
    std::string t(buf, ec == std::errc() ? end : buf);
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t == "-0" ? "0" : t;
}

tsetresult setsetting(tsettings& s, const tsettingentry& e, std::string_view text) {
    switch (e.type) {
        case tsettingtype::integer: {
            const auto v = parsesettinginteger(text);
            if (!v) return tsetresult::badvalue;
            checkrange(e, *v, text);
            settinginteger(s, e) = *v;
            copymirror<int32_t>(s, e);
            break;
        }
        case tsettingtype::boolean:
            settingboolean(s, e) = text == "1";
            copymirror<bool>(s, e);
            break;
        case tsettingtype::string:
            if (text.size() > maxsettinglength) throw tsettingerror("static setting length out of range");
            if (text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos)
                throw tsettingerror("a setting's text cannot hold a line break");
            settingstring(s, e) = text;
            copymirror<std::string>(s, e);
            break;
        case tsettingtype::real: {
            const auto v = parsesettingreal(text);
            if (!v) return tsetresult::badvalue;
            checkrange(e, *v, text);
            settingreal(s, e) = *v;
            copymirror<double>(s, e);
            break;
        }
    }
    return tsetresult::set;
}

tsetresult setsetting(tsettings& s, std::string_view name, std::string_view text) {
    const tsettingentry* e = findsetting(name);
    return e ? setsetting(s, *e, text) : tsetresult::unknown;
}

std::string settingtext(const tsettings& s, const tsettingentry& e) {
    // The accessors only hand out the address; reading through them changes nothing.
    tsettings& m = const_cast<tsettings&>(s);
    switch (e.type) {
        case tsettingtype::integer: return std::to_string(settinginteger(m, e));
        case tsettingtype::boolean: return settingboolean(m, e) ? "1" : "0";
        case tsettingtype::string: return settingstring(m, e);
        case tsettingtype::real: return formatsettingreal(settingreal(m, e));
    }
    return {};
}

} // namespace yub
