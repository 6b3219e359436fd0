// The recent-ROM list of the popup menu: most recent first, no duplicates, a fixed length. Kept in
// memory for the program's run.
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

} // namespace yub
