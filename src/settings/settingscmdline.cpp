#include "settings/settingscmdline.h"
#include "settings/settingstable.h"

namespace yub {

std::vector<std::string> applysettingarguments(tsettings& stored, const std::vector<std::string>& texts) {
    std::vector<std::string> problems;
    for (const std::string& text : texts) {
        const size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = text.substr(0, eq), value = text.substr(eq + 1);
        const std::string shown = key.substr(0, 64);
        try {
            switch (setsetting(stored, key, value)) {
                case tsetresult::set: break;
                case tsetresult::unknown:
                    problems.push_back("-setting: unknown setting \"" + shown + "\"");
                    break;
                case tsetresult::badvalue:
                    problems.push_back("-setting " + shown + ": unreadable number \"" + value.substr(0, 64) +
                                       "\", the setting keeps its value");
                    break;
            }
        } catch (const tsettingerror& e) {
            problems.push_back("-setting " + shown + ": " + e.what());
        }
    }
    return problems;
}

tlinkstart linkstart(const tdrivercommandline& cmd, const tsettings& s) {
    tlinkstart l;
    l.listen = cmd.listen.has_value();
    l.connect = cmd.connect.has_value();
    l.listenaddress = cmd.listen && !cmd.listen->empty() ? *cmd.listen : s.LinkListenAddr;
    l.connectaddress = cmd.connect && !cmd.connect->empty() ? *cmd.connect : s.LinkConnectAddr;
    l.autolisten = s.LinkAutoListen;
    l.autoconnect = s.LinkAutoConnect;
    l.connectafterrom = !cmd.rom.empty() || !cmd.state.empty();
    return l;
}

std::string linkedmovieproblem(const tdrivercommandline& cmd, const tsettings& s) {
    if (!cmd.movie() || !cmd.connect) return {};
    const std::string address = linkstart(cmd, s).connectaddress;
    const size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    // "[::1]:8765" splits at its last colon into "[::1]"; a bare "::1" has no port.
    if (address == "::1") host = address;
    for (const char* local : {"localhost", "127.0.0.1", "::1", "[::1]"})
        if (host == local) return {};
    return "for linked demo recording/playback, must run on the same machine";
}

std::string startupwarningtext(const std::filesystem::path& settingsfile, const tsettingsread& read,
                               const std::vector<std::string>& argproblems) {
    std::string text;
    for (const std::string& w : read.warnings)
        text += settingsfile.string() + (read.unreadable || read.notsettings ? " " : ", ") + w + "\n";
    for (const std::string& p : argproblems) text += p + "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

} // namespace yub
