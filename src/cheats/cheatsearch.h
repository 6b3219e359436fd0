// The cheat searcher's engine: one index over all the memory a game can write (cartridge RAM, work
// RAM, high RAM), a snapshot of it, and the candidates that survive each comparison. It only reads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yub {

class tgb;

enum tsearchkind { search_equal, search_above, search_below };

struct tsearchaddress {
    uint16_t address = 0;
    int bank = -1;
    bool bankshown = false;
};

class tcheatsearch {
  public:
    explicit tcheatsearch(tgb& gb) : gb(gb) {}

    // Cartridge RAM bytes, work RAM bytes and the whole space (plus 127 bytes of high RAM).
    uint32_t cartramsize() const;
    uint32_t wramsize() const;
    uint32_t size() const { return cartramsize() + wramsize() + 127; }
    uint8_t readbyte(uint32_t index) const;
    tsearchaddress address(uint32_t index) const;
    // "1:D012", "  C0A0", "2:A105".
    std::string addresstext(uint32_t index) const;

    // Start: every index a candidate (in 16-bit mode all but the last), the snapshot taken.
    void start(bool words);
    // Keeps the candidates whose value compares as asked with the snapshot's (or with value); the
    // snapshot is taken again. A space that changed size since the start starts afresh instead.
    void search(tsearchkind kind, bool negate, std::optional<uint32_t> value = std::nullopt);
    void update();

    const std::vector<uint32_t>& candidates() const { return list; }
    uint8_t snapshotbyte(uint32_t index) const { return index < snapshot.size() ? snapshot[index] : 0; }
    bool started() const { return lastindex >= 0; }
    bool words() const { return wordmode; }
    // "known: n", or "-" before the first start.
    std::string knowntext() const;
    // The candidates as "addr=vv " entries, lines ended with CR LF once they reach 80 characters.
    std::string copytext() const;

  private:
    uint32_t valueat(const std::vector<uint8_t>& bytes, uint32_t index) const;
    // Bytes 0 to count - 1 of the space.
    std::vector<uint8_t> readall(uint32_t count) const;
    void takesnapshot(uint32_t count);
    void rebuild();

    tgb& gb;
    std::vector<uint8_t> snapshot, candidate;
    std::vector<uint32_t> list;
    int64_t lastindex = -1;
    bool wordmode = false;
};

// A value typed for "this value:": hexadecimal, an optional "$" in front. None for anything else
// (a search with it is refused rather than run against 0).
std::optional<uint32_t> parsesearchvalue(std::string_view text);

} // namespace yub
