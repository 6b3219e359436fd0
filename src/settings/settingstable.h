// The table of settings: each entry names one field of the settings record with its type, in the
// order the settings file is written. The file reader, "-setting", yub-headless's --setting and the
// options dialog all find settings here, by name and ignoring case.
#pragma once
#include "settings/settingsrecord.h"
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yub {

enum class tsettingtype { integer = 1, boolean = 2, string = 3, real = 4 };

struct tsettingentry {
    const char* name;
    tsettingtype type;
    void* (*field)(tsettings&);
    // A second field that holds the same value (the core and the cartridges both read a few options).
    void* (*mirror)(tsettings&) = nullptr;
};

// The 162 entries in file order.
std::span<const tsettingentry> settingentries();
// The entry of a name, ignoring case; none for a name that is not in the table.
const tsettingentry* findsetting(std::string_view name);

// A string setting holds at most this many bytes.
constexpr size_t maxsettinglength = 255;

struct tsettingerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class tsetresult {
    unknown,  // no such setting
    set,      // the value was taken
    badvalue, // an unreadable number: the setting keeps its value
};
// Converts text by the entry's type: integers decimal, booleans exactly "1" for on, reals with "."
// (a "," is also taken) whatever the locale. Throws tsettingerror "static setting length out of range"
// for a string longer than maxsettinglength, and another for a string holding a line break, which
// would split its line of the settings file in two.
tsetresult setsetting(tsettings& s, const tsettingentry& e, std::string_view text);
tsetresult setsetting(tsettings& s, std::string_view name, std::string_view text);
// The value as the settings file writes it.
std::string settingtext(const tsettings& s, const tsettingentry& e);

// Typed access to an entry's field; the type must be the entry's.
int32_t& settinginteger(tsettings& s, const tsettingentry& e);
bool& settingboolean(tsettings& s, const tsettingentry& e);
std::string& settingstring(tsettings& s, const tsettingentry& e);
double& settingreal(tsettings& s, const tsettingentry& e);

// Copies each value that two fields hold from the table's field to the other one, after code wrote
// fields through the typed access above.
void copymirrors(tsettings& s);

// Number formats of the settings file, independent of the locale.
std::optional<int32_t> parsesettinginteger(std::string_view text);
std::optional<double> parsesettingreal(std::string_view text);
// "0.########": up to eight decimals, no trailing zeros, "." as the separator.
std::string formatsettingreal(double v);

} // namespace yub
