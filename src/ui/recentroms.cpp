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

} // namespace yub
