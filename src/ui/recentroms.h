// The recent-file lists of the popup menu (ROMs, states): most recent first, no duplicates, a fixed
// length.
#pragma once
#include <string>
#include <vector>

namespace yub {

class trecentroms {
  public:
    static constexpr size_t maxentries = 10;
    // Puts the file at the top; an entry for the same file moves there instead of repeating.
    void add(const std::string& path);
    void remove(const std::string& path);
    const std::vector<std::string>& entries() const { return list; }

  private:
    std::vector<std::string> list;
};

// Menu texts for a list of paths: each file's name, with as many of its folders in front as it
// takes to tell apart entries whose names are the same ("a/2048.gb", "b/2048.gb").
std::vector<std::string> distinctlabels(const std::vector<std::string>& paths);

} // namespace yub
