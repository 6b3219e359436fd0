#include "settings/settingsfile.h"
#include "cart/savefile.h"
#include "output/gfxregistry.h"
#include "settings/settingstable.h"
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace yub {

namespace fs = std::filesystem;

namespace {

// A settings file is a few kilobytes; a huge file is read only this far.
constexpr size_t maxfilesize = 4 << 20;

std::string uppercase(std::string_view t) {
    std::string u(t);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

bool startswith(std::string_view t, std::string_view prefix) { return t.substr(0, prefix.size()) == prefix; }

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The joypad number in the two characters after a key's prefix; 0 when they are no number.
size_t padnumber(std::string_view key, size_t prefix) {
    const std::string_view digits = key.substr(std::min(prefix, key.size()), 2);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) n = 0;
    return size_t(n & 3);
}

// 18 pairs of hexadecimal digits for key table entries first..first+17; 0xFF is unassigned and an
// unreadable pair keeps its entry.
void readkeypairs(std::array<int32_t, keytablesize>& keys, size_t first, std::string_view value) {
    for (size_t i = 0; i < inputfunctioncount; ++i) {
        if (2 * i + 1 >= value.size()) break;
        const int hi = hexdigit(value[2 * i]), lo = hexdigit(value[2 * i + 1]);
        if (hi < 0 || lo < 0) continue;
        const int v = hi * 16 + lo;
        keys[first + i] = v == 0xFF ? -1 : v;
    }
}

void writekeypairs(std::string& out, const std::array<int32_t, keytablesize>& keys, size_t first) {
    char buf[4];
    for (size_t i = 0; i < inputfunctioncount; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", unsigned(keys[first + i]) & 0xFF);
        out += buf;
    }
}

std::optional<uint32_t> parsehexcolor(std::string_view t) {
    if (t.empty() || t.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        const int d = hexdigit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return v & 0xFFFFFF;
}

// A line that is not in the table: key tables, colours, recent ROMs and colour schemes.
void readotherkey(tsettings& s, const std::string& key, std::string_view value) {
    if (startswith(key, "JOYPAD")) {
        readkeypairs(s.keys.keys[padnumber(key, 6)], 0, value);
    } else if (startswith(key, "JOYSTICKNUM")) {
        if (const auto n = parsesettinginteger(value)) s.keys.joysticknum[padnumber(key, 11)] = *n;
    } else if (startswith(key, "JOYSTICKBTN")) {
        readkeypairs(s.keys.keys[padnumber(key, 11)], inputfunctioncount, value);
    } else if (key == "COLORSCHEME") {
        s.colorschemes.emplace_back(value);
    } else if (startswith(key, "COLOR") && key.size() > 5 && key[5] >= '0' && key[5] <= '9') {
        unsigned n = 0;
        std::from_chars(key.data() + 5, key.data() + key.size(), n);
        n &= 15;
        const auto c = parsehexcolor(value);
        if (!c) return;
        s.colors[n] = *c;
        // The first four set the shade in all four groups (files of a single scheme); later keys
        // override.
        if (n < 4)
            for (unsigned g = 4; g < 16; g += 4) s.colors[n + g] = *c;
    } else if (startswith(key, "RECENTSTATE")) {
        if (const auto n = parsesettinginteger(std::string_view(key).substr(11)); n && *n >= 0 && *n <= 9)
            s.recentstates[size_t(*n)] = value;
    } else if (startswith(key, "RECENT")) {
        if (const auto n = parsesettinginteger(std::string_view(key).substr(6)); n && *n >= 0 && *n <= 9)
            s.recent[size_t(*n)] = value;
    }
}

// Whether the text can be a settings file: text without NUL bytes in which, unless it is empty,
// some line names a setting. A file that is neither is not ours to read or to write over.
bool lookslikesettings(const std::string& text) {
    if (text.find('\0') != std::string::npos) return false;
    bool anyline = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        anyline = true;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = uppercase(line.substr(0, eq));
        if (findsetting(key)) return true;
        for (const char* prefix : {"JOYPAD", "JOYSTICK", "COLOR", "RECENT"})
            if (startswith(key, prefix)) return true;
    }
    return !anyline;
}

// An old numeric filter number is translated; a name no filter has is refused with the key named.
void checkdoubler(tsettings& s, tsettingsread& result) {
    static const char* const doublers[] = {"off", "blocky", "scanlines100", "scanlines50"};
    if (s.Doubler.size() == 1 && s.Doubler[0] >= '0' && s.Doubler[0] <= '3')
        s.Doubler = doublers[s.Doubler[0] - '0'];
    if (!s.Doubler.empty() && s.Doubler != "off" && !findgfxclass(gfxfilters(), s.Doubler)) {
        result.warnings.push_back("Doubler: no filter is called \"" + s.Doubler.substr(0, 32) +
                                  "\"; the filter is off");
        s.Doubler = "off";
    }
}

void upgrade(tsettings& s, int32_t fileversion, tsettingsread& result) {
    if (fileversion < 130) {
        s.SQWave = true;
        s.VSync = 0;
        s.CpuMeter = true;
        if (s.SoundBufSize == 42) s.SoundBufSize = 50;
    }
    if (fileversion < 140) {
        s.StateRomPath = false;
        s.JoySleep = 1;
        s.fastSGB = false;
    }
    if (fileversion < 150) {
        s.RegClick = true;
        if (s.SoundBufSize == 50) s.SoundBufSize = 57;
    }
    if (fileversion <= 150) {
        if (s.SoundBufSize == 60) s.SoundBufSize = 57;
        result.writeatstart = true;
    }
    s.Version = settingsversion;
}

// After the lines: limits, upgrades, old doubler numbers and the accuracy settings of the
// "Emulate as in reality" mode.
void finish(tsettings& s, int32_t fileversion, tsettingsread& result) {
    // Also a speed too small for the file's eight decimals, which would read back as 0.
    if (!(s.Speed > 0) || formatsettingreal(s.Speed) == "0") s.Speed = 1.0;
    s.Volume = std::clamp(s.Volume, 0, 100);
    upgrade(s, fileversion, result);
    checkdoubler(s, result);
    applyaccuracymode(s);
}

std::string envpath(const char* name) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? v : "";
}

fs::path xdgfolder(const char* variable, const char* fallback) {
    std::string base = envpath(variable);
    if (base.empty()) {
        const std::string home = envpath("HOME");
        base = home.empty() ? "." : home + fallback;
    }
    return fs::path(base) / "yub";
}

fs::path executablefolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

bool writablefolder(const fs::path& folder) { return !folder.empty() && ::access(folder.c_str(), W_OK) == 0; }

} // namespace

void applyaccuracymode(tsettings& s) {
    if (s.PDMode == 0) {
        s.cart.EmulateSramD = true;
        s.cart.PDCartMode = false;
        s.core.GBCpalPD = false;
        s.SpriteLimit = true;
        s.core.EmulateHaltBug = true;
        s.core.EmulateInaccVRAM = true;
        s.core.UninitedWRAM = 0;
        s.core.JoyRandom = true;
    }
    copymirrors(s);
}

tsettingsread readsettingstext(tsettings& s, const std::string& text) {
    tsettingsread result;
    result.found = true;
    s = tsettings{};
    // A file without a "Version" line counts as the oldest.
    s.Version = 0;
    size_t lineno = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = uppercase(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        if (const tsettingentry* e = findsetting(key)) {
            try {
                setsetting(s, *e, value);
            } catch (const tsettingerror& error) {
                result.warnings.push_back("line " + std::to_string(lineno) + ", " + e->name + ": " +
                                          error.what());
            }
        } else {
            readotherkey(s, key, value);
        }
    }
    finish(s, s.Version, result);
    return result;
}

tsettingsread readsettingsfile(tsettings& s, const fs::path& file) {
    std::vector<uint8_t> bytes;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !readwholefile(file, bytes, maxfilesize)) {
        s = tsettings{};
        tsettingsread result;
        result.unreadable = fs::exists(file, ec) || (ec && ec != std::errc::no_such_file_or_directory);
        result.writeatstart = !result.unreadable;
        if (result.unreadable)
            result.warnings.push_back(
                "cannot be read; the settings are the defaults and the file is left as it is");
        return result;
    }
    std::string text(bytes.begin(), bytes.end());
    if (!lookslikesettings(text)) {
        s = tsettings{};
        tsettingsread result;
        result.found = true;
        const fs::path kept = withextension(file, ".bak");
        fs::rename(file, kept, ec);
        if (ec) {
            // Left where it is, and never replaced, when it cannot be moved aside.
            result.unreadable = true;
            result.warnings.push_back("is not a settings file and could not be moved aside (" + ec.message() +
                                      "); the settings are the defaults and the file is left as it is");
        } else {
            result.notsettings = result.writeatstart = true;
            result.warnings.push_back("is not a settings file; it was kept as \"" + kept.string() +
                                      "\" and the settings are the defaults");
        }
        return result;
    }
    return readsettingstext(s, text);
}

std::string settingsfiletext(const tsettings& s) {
    std::string out;
    for (const tsettingentry& e : settingentries())
        out += std::string(e.name) + "=" + settingtext(s, e) + "\r\n";
    for (size_t n = 0; n < joypadcount; ++n) {
        const std::string pad = std::to_string(n);
        out += "Joypad" + pad + "=";
        writekeypairs(out, s.keys.keys[n], 0);
        out += "\r\nJoystickBtn" + pad + "=";
        writekeypairs(out, s.keys.keys[n], inputfunctioncount);
        out += "\r\nJoystickNum" + pad + "=" + std::to_string(s.keys.joysticknum[n]) + "\r\n";
    }
    char buf[16];
    for (size_t n = 0; n < s.colors.size(); ++n) {
        std::snprintf(buf, sizeof buf, "%06X", unsigned(s.colors[n] & 0xFFFFFF));
        out += "Color" + std::to_string(n) + "=" + buf + "\r\n";
    }
    for (size_t n = 0; n < s.recent.size(); ++n)
        out += "Recent" + std::to_string(n) + "=" + s.recent[n] + "\r\n";
    for (size_t n = 0; n < s.recentstates.size(); ++n)
        if (!s.recentstates[n].empty())
            out += "RecentState" + std::to_string(n) + "=" + s.recentstates[n] + "\r\n";
    for (const std::string& scheme : s.colorschemes) out += "ColorScheme=" + scheme + "\r\n";
    return out;
}

bool writesettingsfile(const fs::path& file, const tsettings& s) {
    if (file.empty()) return false;
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    const std::string text = settingsfiletext(s);
    return writefileatomic(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool portableinstall() {
    const fs::path exe = executablefolder();
    if (!writablefolder(exe)) return false;
    // A folder already in use that way goes on being used: its settings stay where they are.
    std::error_code ec;
    return fs::exists(exe / "yub.ini", ec) || exe.filename() != "bin";
}

fs::path programfolder() {
    return portableinstall() ? executablefolder() : xdgfolder("XDG_DATA_HOME", "/.local/share");
}

fs::path settingsfilepath() {
    if (const char* v = std::getenv("YUB_SETTINGS"); v && *v) return v;
    return portableinstall() ? executablefolder() / "yub.ini"
                             : xdgfolder("XDG_CONFIG_HOME", "/.config") / "yub.ini";
}

} // namespace yub
