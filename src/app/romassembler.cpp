#include "app/romassembler.h"
#include "cart/bootlogo.h"
#include "debugger/assembler.h"
#include "debugger/textutil.h"
#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace yub {
namespace {

constexpr size_t romsize = 0x8000;
constexpr uint16_t headerstart = 0x104, headerend = 0x150; // logo to global checksum

// The assembler reads symbols through a listing, and a listing reads a machine; a program being
// built has none, so every read finds nothing.
class tnomachine : public tmachineview {
  public:
    tregisters registers() const override { return {}; }
    uint8_t read(int, uint16_t, bool) const override { return 0xFF; }
    int bankat(uint16_t address) const override { return address < 0x4000 ? 0 : 1; }
    bool romcartridge() const override { return false; }
    int rombank() const override { return 1; }
    int rambank() const override { return 0; }
    int wrambank() const override { return 1; }
    int vrambank() const override { return 0; }
    uint32_t romsize() const override { return 0; }
    std::optional<uint16_t> romsum() const override { return std::nullopt; }
    bool gbcmode() const override { return false; }
    uint32_t bootromsize() const override { return 0; }
    uint32_t clock() const override { return 0; }
    std::optional<uint32_t> unitstovblank() const override { return std::nullopt; }
};

struct tsourceline {
    int number = 0;
    std::string label;     // "name:" at the start, or empty
    std::string statement; // the rest, comment and blanks removed
};

[[noreturn]] void fail(int line, const std::string& why) {
    throw tromsourceerror("line " + std::to_string(line) + ": " + why);
}

bool isnamechar(char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// The length of the name at the start of text, 0 for none.
size_t namelength(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && isnamechar(text[n], n == 0)) ++n;
    return n;
}

std::string_view withoutcomment(std::string_view line) {
    bool single = false, dbl = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'' && !dbl) single = !single;
        if (line[i] == '"' && !single) dbl = !dbl;
        if (line[i] == ';' && !single && !dbl) return line.substr(0, i);
    }
    return line;
}

std::vector<tsourceline> splitlines(std::string_view source) {
    std::vector<tsourceline> out;
    int number = 0;
    while (!source.empty()) {
        const size_t eol = source.find('\n');
        std::string_view line = source.substr(0, eol);
        source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
        ++number;
        line = trim(withoutcomment(line));
        if (line.empty()) continue;
        tsourceline l{number, {}, {}};
        if (const size_t n = namelength(line); n > 0 && n < line.size() && line[n] == ':') {
            l.label = std::string(line.substr(0, n));
            line = trim(line.substr(n + 1));
        }
        l.statement = std::string(line);
        out.push_back(std::move(l));
    }
    return out;
}

// The first word, lower-cased, and the rest.
std::pair<std::string, std::string_view> keyword(std::string_view statement) {
    const size_t blank = std::min(statement.find_first_of(" \t"), statement.size());
    return {lower(statement.substr(0, blank)), trim(statement.substr(blank))};
}

// A name the assembler would read as something else: a number or a register or condition.
bool ambiguousname(const std::string& name) {
    static const char* const reserved[] = {"a",  "b",   "c",   "d",   "e",    "h",    "l",   "f",
                                           "af", "bc",  "de",  "hl",  "sp",   "pc",   "nz",  "z",
                                           "nc", "hli", "hld", "rom", "sram", "wram", "vram"};
    const std::string l = lower(name);
    if (readhex(l)) return true;
    return std::any_of(std::begin(reserved), std::end(reserved), [&](const char* r) { return l == r; });
}

uint16_t number16(int line, std::string_view text, const char* what) {
    const auto v = readhex(text);
    if (!v || *v > 0xFFFF)
        fail(line, std::string(what) + " is not a hexadecimal number up to ffff: " + std::string(text));
    return uint16_t(*v);
}

class tbuilder {
  public:
    explicit tbuilder(std::string_view source) : lines(splitlines(source)) {
        image.assign(romsize, 0x00);
        names();
    }

    std::vector<uint8_t> build() {
        pass(false);
        pass(true);
        header();
        return image;
    }

  private:
    std::vector<tsourceline> lines;
    std::vector<uint8_t> image;
    std::map<std::string, uint16_t> values; // lower-cased name -> address or number
    std::set<std::string> defined;          // every lower-cased name
    std::set<std::string> labels;           // the lower-cased names that are labels
    std::string title;
    uint8_t carttype = 0;
    bool sgb = false; // "sgb": the header asks for the Super Game Boy functions
    uint16_t address = 0;

    // Every name is known before the first instruction, so a forward reference is a symbol from the
    // start and an instruction's size never depends on whether its target was seen yet.
    void names() {
        for (const tsourceline& l : lines) {
            std::string name = l.label;
            const auto [word, rest] = keyword(l.statement);
            if (name.empty() && !l.statement.empty()) {
                const auto [second, value] = keyword(rest);
                if (second == "equ") {
                    name = word;
                    if (namelength(name) != name.size()) fail(l.number, "not a name: " + name);
                    values[lower(name)] = number16(l.number, value, "the value");
                }
            }
            if (name.empty()) continue;
            if (ambiguousname(name)) fail(l.number, "the name reads as a number or register: " + name);
            if (!defined.insert(lower(name)).second) fail(l.number, "the name is defined twice: " + name);
            if (!l.label.empty()) labels.insert(lower(name)), values[lower(name)] = 0;
        }
    }

    static std::string symboltext(const std::map<std::string, uint16_t>& v) {
        std::string t;
        for (const auto& [name, value] : v) t += "00:" + hexdigits(value, 4) + " " + name + "\n";
        return t;
    }

    // The first pass learns the labels' addresses; a label not reached yet stands at the statement's
    // own address, so a relative jump to it is in range and has its final size. The second pass
    // assembles with the addresses of the first and writes the image.
    void pass(bool final) {
        address = 0;
        std::set<std::string> reached;
        tnomachine machine;
        tdisasmtables tables;
        tsymboltable symbols;
        tlisting listing(machine, tables, &symbols);
        if (final) symbols.load(symboltext(values), romsize);
        for (const tsourceline& l : lines) {
            if (!l.label.empty()) {
                const std::string key = lower(l.label);
                if (final && values[key] != address)
                    fail(l.number, "the label moved between passes: " + l.label);
                values[key] = address;
                reached.insert(key);
            }
            if (l.statement.empty()) continue;
            const auto [word, rest] = keyword(l.statement);
            if (word == "org") {
                const uint16_t to = number16(l.number, rest, "the origin");
                if (to < address) fail(l.number, "the origin goes back to " + hexdigits(to, 4));
                address = to;
                continue;
            }
            if (keyword(rest).first == "equ") continue;
            if (word == "title") {
                if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
                    fail(l.number, "the title is not quoted text");
                title = std::string(rest.substr(1, rest.size() - 2));
                if (title.size() > 15) fail(l.number, "the title is longer than 15 characters");
                continue;
            }
            if (word == "cartridge") {
                const uint16_t t = number16(l.number, rest, "the cartridge type");
                if (t > 0xFF) fail(l.number, "the cartridge type is more than one byte");
                carttype = uint8_t(t);
                continue;
            }
            if (word == "sgb") {
                sgb = true;
                continue;
            }
            std::vector<uint8_t> bytes;
            if (word == "bits") {
                bytes = bits(l.number, rest);
            } else {
                if (!final) {
                    std::map<std::string, uint16_t> now = values;
                    for (const std::string& name : labels)
                        if (!reached.count(name)) now[name] = address;
                    symbols.load(symboltext(now), romsize);
                }
                try {
                    bytes = assemble(l.statement, address, listing);
                } catch (const tassemblyerror& e) {
                    fail(l.number, e.what());
                }
            }
            place(l.number, bytes, final);
        }
    }

    static std::vector<uint8_t> bits(int line, std::string_view rest) {
        std::vector<uint8_t> out;
        while (!rest.empty()) {
            const size_t blank = std::min(rest.find_first_of(" \t"), rest.size());
            const std::string_view group = rest.substr(0, blank);
            if (group.size() != 8)
                fail(line, "a group of bits is not eight characters: " + std::string(group));
            uint8_t b = 0;
            for (char c : group) b = uint8_t(b << 1 | (c != '.'));
            out.push_back(b);
            rest = trim(rest.substr(blank));
        }
        if (out.empty()) fail(line, "bits without a group");
        return out;
    }

    void place(int line, const std::vector<uint8_t>& bytes, bool final) {
        const size_t end = size_t(address) + bytes.size();
        if (end > romsize) fail(line, "the program goes past the end of the 32 KiB image");
        if (!bytes.empty() && address < headerend && end > headerstart)
            fail(line, "the program overlaps the cartridge header (0104-014f)");
        if (final) std::copy(bytes.begin(), bytes.end(), image.begin() + address);
        address = uint16_t(end);
    }

    void header() {
        std::copy(std::begin(bootlogo), std::end(bootlogo), image.begin() + headerstart);
        std::copy(title.begin(), title.end(), image.begin() + 0x134);
        image[0x147] = carttype;
        image[0x14A] = 0x01;                               // sold outside Japan
        if (sgb) image[0x146] = 0x03, image[0x14B] = 0x33; // SGB functions, new licensee code
        uint8_t check = 0;
        for (size_t i = 0x134; i <= 0x14C; ++i) check = uint8_t(check - image[i] - 1);
        image[0x14D] = check;
        uint16_t sum = 0;
        for (size_t i = 0; i < romsize; ++i)
            if (i != 0x14E && i != 0x14F) sum = uint16_t(sum + image[i]);
        image[0x14E] = uint8_t(sum >> 8);
        image[0x14F] = uint8_t(sum);
    }
};

} // namespace

std::vector<uint8_t> assemblerom(std::string_view source) { return tbuilder(source).build(); }

} // namespace yub
