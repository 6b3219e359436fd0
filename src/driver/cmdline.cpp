#include "driver/cmdline.h"
#include "core/gb.h"
#include "driver/movie.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace yub {

namespace {
std::string absolutepath(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}
} // namespace

bool isstatefile(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && (ext[1] == 's' || ext[1] == 'S') && (ext[2] == 'n' || ext[2] == 'N') &&
           ext[3] >= '0' && ext[3] <= '9';
}

tdrivercommandline parsedrivercommandline(const std::vector<std::string>& args) {
    tdrivercommandline c;
    auto value = [&](size_t& i, const char* what) -> const std::string& {
        if (i + 1 >= args.size()) throw tcommandlineerror(args[i] + ": missing " + what);
        return args[++i];
    };
    // The value of an option whose value is optional: the next argument unless it is an option.
    auto optional = [&](size_t& i) {
        if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) return args[++i];
        return std::string();
    };
    // The later file is the one to load; an earlier one is dropped with a word to the user.
    auto setfile = [&](std::string& to, std::string& other, const std::string& path) {
        for (std::string* before : {&to, &other})
            if (!before->empty()) c.ignored.push_back(*before), before->clear();
        to = absolutepath(path);
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-rom")
            setfile(c.rom, c.state, value(i, "file name"));
        else if (a == "-patch")
            c.patch = absolutepath(value(i, "file name"));
        else if (a == "-demorec")
            c.demorec = value(i, "file name");
        else if (a == "-demoplay")
            c.demoplay = value(i, "file name");
        else if (a == "-demoofs") {
            // A signed number of frames; text that is no number counts as 0.
            const long long n = std::strtoll(value(i, "number of frames").c_str(), nullptr, 10);
            c.demoofs = int32_t(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
        } else if (a == "-setting") {
            // The value is optional; text without "=" sets nothing.
            if (std::string v = optional(i); v.find('=') != std::string::npos)
                c.settings.push_back(std::move(v));
        } else if (a == "-listen")
            c.listen = optional(i);
        else if (a == "-connect")
            c.connect = optional(i);
        else if (!a.empty() && a[0] == '-')
            throw tcommandlineerror("unknown option " + a);
        else if (isstatefile(a))
            setfile(c.state, c.rom, a);
        else
            setfile(c.rom, c.state, a);
    }
    if (!c.demorec.empty() && !c.demoplay.empty())
        throw tcommandlineerror("-demorec and -demoplay: a movie is either recorded or played");
    return c;
}

void startcommandlinemovie(tgb& machine, const tdrivercommandline& cmd) {
    if (!cmd.demorec.empty())
        machine.startmovie(tdemo::record(cmd.demorec));
    else if (!cmd.demoplay.empty())
        machine.startmovie(tdemo::play(cmd.demoplay, cmd.demoofs));
}

} // namespace yub
