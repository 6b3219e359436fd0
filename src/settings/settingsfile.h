// The settings file "yub.ini": key=value lines ending in CR LF, no sections. The table settings in
// table order, then the key tables of the four joypads, the 16 DMG colours, the ten recent ROMs and
// the user's colour schemes. Older files are upgraded as they are read.
#pragma once
#include "settings/settingsrecord.h"
#include <filesystem>
#include <string>
#include <vector>

namespace yub {

struct tsettingsread {
    bool found = false;        // a file was read
    bool writeatstart = false; // first start, or a file of an older version: write it back now
    // The file is there but could not be read: the defaults are used and the file is never
    // replaced, so the user's settings survive a passing fault.
    bool unreadable = false;
    // The file held no settings (binary bytes, another program's file): it was moved aside to
    // file + ".bak", the defaults are used and written in its place.
    bool notsettings = false;
    // Lines that were not taken (a text too long for its setting), one message each.
    std::vector<std::string> warnings;
};

// Fills the record with its defaults, then takes the file's text over them.
tsettingsread readsettingstext(tsettings& stored, const std::string& text);
// The same from a file; a missing file leaves the defaults and asks for a write (a first start).
tsettingsread readsettingsfile(tsettings& stored, const std::filesystem::path& file);

// "PDMode" 0 ("Emulate as in reality") forces the accuracy settings to the real console's
// behaviour; 1 ("Troubleshoot broken PD roms") leaves them as stored.
void applyaccuracymode(tsettings& s);

std::string settingsfiletext(const tsettings& stored);
// Writes through a temporary file that replaces the old one only when complete, making the
// folder when it is missing; false when nothing was written.
bool writesettingsfile(const std::filesystem::path& file, const tsettings& stored);

// The program runs portably from its folder: the folder is writable and either already holds a
// "yub.ini" or is not a "bin" folder. An installed program (~/.local/bin, /usr/local/bin) keeps its
// files in the user's folders instead.
bool portableinstall();
// The program's folder: the executable's folder in a portable install, else $XDG_DATA_HOME/yub
// (~/.local/share/yub). Relative paths in settings are taken relative to it.
std::filesystem::path programfolder();
// Where "yub.ini" lives: $YUB_SETTINGS when set (tests, a second profile), else the executable's
// folder in a portable install, else $XDG_CONFIG_HOME/yub (~/.config/yub).
std::filesystem::path settingsfilepath();

} // namespace yub
