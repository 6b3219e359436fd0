#include "ui/recentroms.h"
#include <algorithm>
#include <filesystem>

namespace yub {

namespace {
// Two spellings of one file ("./a.gb" and "/home/x/a.gb") are one entry.
std::string canonical(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : p.string();
}
} // namespace

void trecentroms::add(const std::string& path) {
    if (path.empty()) return;
    const std::string name = canonical(path);
    remove(name);
    list.insert(list.begin(), name);
    if (list.size() > maxentries) list.resize(maxentries);
}

void trecentroms::remove(const std::string& path) {
    const std::string name = canonical(path);
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

std::vector<std::string> distinctlabels(const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    // The path's last n parts joined by "/".
    const auto tail = [](const std::string& path, size_t n) {
        std::vector<std::string> parts;
        for (const fs::path& part : fs::path(path))
            if (!part.empty() && part != "/") parts.push_back(part.string());
        n = std::min(n, parts.size());
        std::string out;
        for (size_t i = parts.size() - n; i < parts.size(); ++i) out += (out.empty() ? "" : "/") + parts[i];
        return out.empty() ? path : out;
    };
    std::vector<size_t> depth(paths.size(), 1);
    std::vector<std::string> labels(paths.size());
    for (bool clash = true; clash;) {
        clash = false;
        for (size_t i = 0; i < paths.size(); ++i) labels[i] = tail(paths[i], depth[i]);
        for (size_t i = 0; i < paths.size(); ++i)
            for (size_t j = i + 1; j < paths.size(); ++j)
                if (labels[i] == labels[j] && paths[i] != paths[j]) {
                    // Only a path that still has folders left can grow; the same text for two
                    // spellings of one path ends it.
                    const bool gi = tail(paths[i], depth[i] + 1) != labels[i];
                    const bool gj = tail(paths[j], depth[j] + 1) != labels[j];
                    if (gi) ++depth[i];
                    if (gj) ++depth[j];
                    clash = clash || gi || gj;
                }
    }
    return labels;
}

} // namespace yub
