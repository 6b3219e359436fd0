// The list of cheats and what it does to the machine: ROM patches put into the cartridge image
// (and taken out again byte for byte), RAM codes written once per frame as the program's own write
// would be, the all-off switch, the debugger's stop (which shows the unpatched ROM), ".cht" files
// and the automatic per-ROM file.
#pragma once
#include "cheats/cheatcodes.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace yub {

class tgb;

struct tcheat : tcheatcode {
    bool enabled = false;
    bool patched = false; // a ROM patch is in place
    std::string comment;
    std::vector<uint32_t> offsets; // ROM offsets this code patched
};

// The cheats of a ".cht" file's text, each line checked: empty, or why the text is no cheat file.
std::string parsecheattext(std::string_view text, std::list<tcheat>& cheats);

class tcheatlist {
  public:
    explicit tcheatlist(tgb& gb) : gb(gb) {}

    // Newest first. Change cheats through the functions below, which keep the patches right.
    const std::list<tcheat>& cheats() const { return list; }
    // Adds at the head and applies it when enabled. Empty, or why not: "invalid code entered",
    // "cheat already exists".
    std::string add(tcheat cheat);
    void remove(const tcheat& cheat);
    void clear();
    // Replaces a cheat's code and comment, keeping its place: the patch is taken out first.
    std::string edit(const tcheat& cheat, const tcheatcode& code, const std::string& comment);
    void enable(const tcheat& cheat);
    void disable(const tcheat& cheat);
    void enableall();
    void disableall();
    // Applies the cheat once (also a disabled one) and leaves it as it was.
    void poke(const tcheat& cheat);

    void applyall();
    void removeall();
    // The RAM codes' writes; the driver calls it after every frame.
    void applyramcodes();
    void setallcheatsoff(bool off);
    bool allcheatsoff() const { return alloff; }
    // While the debugger holds the machine its views show the unpatched ROM.
    void setdebuggerstopped(bool stopped);
    bool anyenabled() const;
    // The ROM image as the game has it: every patched byte back to its original. Empty without a
    // ROM cartridge.
    std::vector<uint8_t> romwithoutpatches() const;

    // A ".cht" file: the whole file is checked before the list is replaced; a bad one leaves the
    // list as it was. Empty, or why not.
    std::string loadfile(const std::filesystem::path& file);
    std::string savefile(const std::filesystem::path& file) const;
    // A ROM was loaded or closed: with autosave, the list goes to the old ROM's file (also when it
    // became empty, so deleted cheats stay deleted) and the new ROM's file is read.
    void setrom(const std::filesystem::path& basepath, bool autosave);
    const std::filesystem::path& basepath() const { return base; }

    // The list line: code, kind, patched, enabled, address, value, compare, comment.
    static std::string listline(const tcheat& cheat);
    // Called after ROM bytes changed (the wait-loop detector forgets what it learnt).
    std::function<void()> romchanged;

    static constexpr size_t maxfilesize = 65536;

  private:
    std::list<tcheat>::iterator find(const tcheat& cheat);
    void applycheat(tcheat& cheat);
    void removecheat(tcheat& cheat);
    uint8_t* romimage(uint32_t& size) const;

    // Every patched ROM offset: the byte the ROM had before any code touched it, and the codes that
    // patch it in the order they were applied (the last one's value is in the image).
    struct tpatchedbyte {
        uint8_t original = 0;
        std::vector<const tcheat*> codes;
    };
    std::map<uint32_t, tpatchedbyte> patched;
    tgb& gb;
    std::list<tcheat> list;
    bool alloff = false, debuggerstopped = false;
    std::filesystem::path base;
};

} // namespace yub
