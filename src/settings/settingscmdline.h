// What the command line does to the settings: "-setting" texts into the stored record, and the
// link cable's start ("-listen", "-connect") with the addresses the settings give.
#pragma once
#include "driver/cmdline.h"
#include "settings/settingsfile.h"
#include "settings/settingsrecord.h"
#include <filesystem>
#include <string>
#include <vector>

namespace yub {

// Sets each "key=value" text in the stored record. Only the table's names count (not the key
// tables or colours). Returns a message for each text that set nothing: an unknown name, an
// unreadable number or an overlong text.
std::vector<std::string> applysettingarguments(tsettings& stored, const std::vector<std::string>& texts);

// What the link is asked to do at start; it is built later and reads this.
struct tlinkstart {
    bool listen = false, connect = false;
    std::string listenaddress, connectaddress;
    bool autolisten = true, autoconnect = true; // "LinkAutoListen", "LinkAutoConnect"
    bool connectafterrom = false;               // a ROM is loaded at start: connect after it
};
tlinkstart linkstart(const tdrivercommandline& cmd, const tsettings& active);

// A movie recorded or played in step over the link needs both programs on one machine: the text of
// the box that ends the program when "-connect" names another host, else empty.
std::string linkedmovieproblem(const tdrivercommandline& cmd, const tsettings& active);

// The text of the box shown at start when lines of the settings file or "-setting" texts set
// nothing; empty when all was taken.
std::string startupwarningtext(const std::filesystem::path& settingsfile, const tsettingsread& read,
                               const std::vector<std::string>& argproblems);

} // namespace yub
