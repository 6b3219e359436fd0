// The symbol file: names for banked addresses, as linkers write them ("bank:address name" lines,
// hexadecimal, ";" starts a comment), and the look-ups in both directions.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace yub {

struct tsymbol {
    int bank = 0;
    uint16_t address = 0;
    std::string name;
};

struct tbankaddress {
    int bank = -1;
    uint16_t address = 0;
};

class tsymboltable {
  public:
    // Replaces the table with the symbols of a file's text. romsize decides the bank rule of
    // cartridges without bank switching (at most 32 KiB). Lines that name no symbol are skipped;
    // a line whose bank or address is not a hexadecimal number in range is reported in errors().
    void load(std::string_view text, uint32_t romsize);
    // The same from a file; false (and no symbols) when it is missing or cannot be read.
    bool loadfile(const std::filesystem::path& path, uint32_t romsize);
    void clear();

    bool loaded() const { return !symbols_.empty(); }
    const std::vector<tsymbol>& symbols() const { return symbols_; }
    // One line per rejected line of the last load: its number and why.
    const std::vector<std::string>& errors() const { return errors_; }
    // Changes with every load, for caches built from the symbols.
    uint32_t generation() const { return generation_; }

    // The symbol at exactly this bank and address (bank -1: the last one at the address), or empty.
    std::string_view symbolat(int bank, uint16_t address) const;
    // Distance and name of the nearest symbol at or below the address ("0004+mainloop"), or empty.
    std::string symbolnear(int bank, uint16_t address) const;
    // The same symbol without building a text (for the trace log, at every instruction); null when
    // none is near.
    const tsymbol* nearest(int bank, uint16_t address) const;
    // Names longer than this are cut there (and said in errors()), lines longer than maxline are
    // skipped: a broken file must not cost memory nor fill every stop line.
    static constexpr size_t maxname = 255, maxline = 4096;
    // A name compared without regard to case, the last definition winning.
    std::optional<tbankaddress> findsymbol(std::string_view name) const;

  private:
    void begin(uint32_t romsize);
    void addline(std::string_view line, int lineno, bool toolong);
    void finish();
    int normalbank(int bank, uint16_t address) const;
    static uint32_t key(int bank, uint16_t address) { return uint32_t(bank) << 16 | address; }

    std::vector<tsymbol> symbols_;
    std::vector<std::string> errors_;
    std::unordered_map<uint32_t, size_t> bykey_;     // the last symbol of each bank and address
    std::unordered_map<uint16_t, size_t> byaddress_; // the last symbol of each address
    std::unordered_map<std::string, size_t> byname_; // lower-cased name, the last definition
    std::vector<uint32_t> bybank_;                   // indices ordered by bank, address, file order
    std::vector<uint32_t> byaddress2_;               // indices ordered by address, file order
    bool smallrom_ = true;
    size_t rejected_ = 0;
    uint32_t generation_ = 0;
};

// Things worth telling the user once, not at every use: which reading was taken where a typed
// text could be a symbol or a number. The front end shows the unread ones when it likes.
class tnotices {
  public:
    void say(const std::string& text) {
        if (said.insert(text).second) unread.push_back(text);
    }
    std::vector<std::string> take() { return std::exchange(unread, {}); }

  private:
    std::set<std::string> said;
    std::vector<std::string> unread;
};

// A name typed where an address is expected: the symbol of that name, when the table defines one.
// A name that also reads as a hexadecimal number ("fade", "add", "each" as EACh) is the symbol;
// notices (when given) is told so once, with the spelling that gives the number.
std::optional<tbankaddress> symbolnamed(std::string_view text, const tsymboltable* symbols,
                                        tnotices* notices);

// The symbol file that belongs to a ROM file: the same name with the extension "sym".
std::filesystem::path symbolpath(const std::filesystem::path& rom);

// What the driver calls after every ROM load (and "reload SYM file"): loads the symbol file beside
// the ROM, or empties the table when there is none. Returns whether symbols were loaded.
bool loadsymbolsbeside(tsymboltable& table, const std::filesystem::path& rom, uint32_t romsize);

} // namespace yub
