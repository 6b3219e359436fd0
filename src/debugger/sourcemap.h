// Source-level debug information from SDCC's outputs: the ".cdb" debug file that `--debug` makes
// (the linker merges the modules' records into one file beside the ROM) and the linker's ".noi"
// for the banks of banked code. It answers which source line an address belongs to, which
// addresses a line has, which function holds an address, and which variables a program has at a PC,
// with their C types and where they live.
//
// The file is read by this parser alone; a damaged or truncated file keeps what could be read and
// says in errors() what could not.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yub {

// A C type as the debug file writes it: a chain of declarators ("array of 8", "pointer to") over a
// base type.
struct tctype {
    enum tkind : uint8_t { integer, floating, voidtype, bit, array, pointer, function, structure, unknown };
    tkind kind = unknown;
    uint32_t size = 0;                    // bytes
    bool issigned = false;                // for integers
    uint32_t count = 0;                   // elements of an array
    std::string name;                     // the struct's tag as the file names it
    std::shared_ptr<const tctype> target; // element, pointee or return type

    // "unsigned char", "int[4]", "struct point*": how a user reads it.
    std::string text() const;
};

struct tcfield {
    std::string name;
    uint32_t offset = 0;
    tctype type;
};

struct tcstruct {
    std::string name;
    uint32_t size = 0;
    std::vector<tcfield> fields;
};

enum tscopekind : uint8_t { scope_global, scope_file, scope_local };

struct tcvariable {
    std::string name;
    tscopekind scope = scope_global;
    std::string module;   // the file of a file-scope static
    std::string function; // the function of a local
    tctype type;
    enum tplace : uint8_t { memory, stack, registers, nowhere } place = nowhere;
    int bank = -1;                 // -1: not banked (or the bank mapped)
    uint16_t address = 0;          // for memory
    int32_t stackoffset = 0;       // for stack: from the frame's base, the SP just after the call
    std::vector<std::string> regs; // for registers, lowest byte first
    int level = 0, block = 0;      // the C scope of a local: its nesting depth and block number
};

struct tcfunction {
    std::string name;
    std::string module; // for a static function; empty for a global one
    int bank = -1;
    uint16_t start = 0, end = 0; // end: the start of its last instruction
    bool hasstart = false, hasend = false;
    tctype returntype;
};

struct tsourcepos {
    std::string file; // as the compiler named it (C) or the module's name (assembly)
    int line = 0;
    bool assembly = false;
};

// A section as RGBDS's linker placed it (its ".map" file).
struct tsection {
    std::string name;
    std::string area; // ROM0, ROMX, WRAM0, ...
    int bank = 0;
    uint16_t start = 0, end = 0; // inclusive; end < start for an empty section
};

class tdebuginfo {
  public:
    // Reads a ".cdb" file's text, adding to what is loaded; records it cannot read go to errors().
    void loadcdb(std::string_view text);
    // The ".noi" of the SDCC linker: "DEF name value", banked addresses as bank * 0x10000 + address.
    // Gives banks to the functions and lines the debug file placed without one.
    void loadnoi(std::string_view text);
    // The ".map" of RGBDS's linker: its sections with their banks and ranges. Another linker's map
    // (SDCC's) is not this format and gives nothing. False when the text held no section.
    bool loadrgbdsmap(std::string_view text);
    // The section that holds an address, or null.
    const tsection* sectionat(int bank, uint16_t address) const;
    const std::vector<tsection>& sections() const { return sections_; }
    void clear();

    bool loaded() const { return !lines_.empty() || !functions_.empty() || !variables_.empty(); }
    const std::vector<std::string>& errors() const { return errors_; }
    // Limits against broken or hostile files: longer records are skipped, the messages stop.
    static constexpr size_t maxrecord = 65536, maxerrors = 100;

    // The line an address belongs to: its C line where the compiler wrote one, else its assembly line.
    std::optional<tsourcepos> lineat(int bank, uint16_t address) const;
    // Whether the address starts the code of a line (a record points exactly there): where steps by
    // line stop.
    bool linestart(int bank, uint16_t address) const;
    // The addresses of a line's code, lowest first; none when the line has no code.
    struct tlineaddress {
        int bank = -1;
        uint16_t address = 0;
    };
    std::vector<tlineaddress> addressesof(std::string_view file, int line) const;
    // The first line at or after line (within a few) that has code; 0 for none. file is matched as
    // filematches does.
    int codeline(std::string_view file, int line) const;
    const tcfunction* functionat(int bank, uint16_t address) const;
    const tcfunction* findfunction(std::string_view name) const;
    // The locals of the function holding the PC that are in scope at its line (the compiler's
    // temporaries left out): its parameters and the locals of the line's block and of the blocks
    // around it. The file gives each block's depth, not which block holds which, so a local of a
    // shallower block is taken as around the line.
    std::vector<const tcvariable*> localsat(int bank, uint16_t address) const;
    std::vector<const tcvariable*> globals() const;
    // A variable by name, as seen from the PC: a local of its function first.
    const tcvariable* findvariable(std::string_view name, int bank, uint16_t address) const;
    const tcstruct* findstruct(std::string_view name) const;
    // Source files named by line records: C files by their names, assembly by module name.
    std::vector<tsourcepos> files() const;
    // Whether a path given by an editor (often absolute) is the file a record names (often relative
    // to where the compiler ran): equal, or ending in "/" + the record's name.
    static bool filematches(std::string_view path, std::string_view recorded);

  private:
    struct tlinerecord {
        int bank = -1;
        uint16_t address = 0;
        uint32_t file = 0; // index into files_
        int line = 0;
        bool assembly = false;
        uint32_t order = 0;
        int level = 0, block = 0; // the C scope the line is in
    };
    const tlinerecord* recordat(int bank, uint16_t address) const;
    void record(std::string_view text, int lineno);
    void symbolrecord(std::string_view text, bool isfunction);
    void typerecord(std::string_view text);
    void linkrecord(std::string_view text);
    void error(int lineno, const std::string& why);
    void sortlines();
    uint32_t fileindex(const std::string& name, bool assembly);
    static bool bankmatches(int recorded, int bank) { return recorded < 0 || bank < 0 || recorded == bank; }

    std::vector<tlinerecord> lines_; // by address after every load
    std::vector<tsourcepos> files_;
    std::vector<tcfunction> functions_;
    std::vector<tcvariable> variables_;
    std::map<std::string, tcstruct, std::less<>> structs_;
    // Symbols' link records by their scoped key ("G$name", "Fmodule$name", "Lfunction$name").
    std::map<std::string, uint32_t, std::less<>> addresses_;
    std::vector<std::string> errors_;
    std::vector<tsection> sections_;
    uint32_t order_ = 0;
};

// The text of source lines, each file read once, for views that show the source beside the code.
class tsourcetexts {
  public:
    // The line's text without its indentation; empty when no folder holds the file. Relative
    // names are looked for in each folder in turn; an assembly module under its usual extensions.
    std::string line(const std::vector<std::filesystem::path>& folders, const tsourcepos& pos);
    void clear() { files.clear(); }

  private:
    std::map<std::string, std::vector<std::string>, std::less<>> files;
};

// The debug files the tool chains write beside a ROM "game.gb": SDCC's "game.cdb" and "game.noi",
// RGBDS's "game.map". Loads those that exist into info (emptied first); returns whether a debug
// file was read.
bool loaddebuginfobeside(tdebuginfo& info, const std::filesystem::path& rom);
// Loads one file by its extension (".cdb", ".noi", or an RGBDS ".map"); false with the reason when
// it cannot.
bool loaddebugfile(tdebuginfo& info, const std::filesystem::path& file, std::string& error);

} // namespace yub
