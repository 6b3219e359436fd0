#include "debugger/symbols.h"
#include "debugger/textutil.h"
#include <algorithm>
#include <fstream>
#include <iterator>

namespace yub {
namespace {

constexpr size_t maxerrors = 100; // a file of garbage should not become a wall of messages

} // namespace

void tsymboltable::clear() {
    symbols_.clear();
    errors_.clear();
    bykey_.clear();
    byaddress_.clear();
    byname_.clear();
    bybank_.clear();
    byaddress2_.clear();
    ++generation_;
}

// Without bank switching the linker's bank numbers need not match the bus: bank 1 code may sit in
// 0x0000-0x3FFF and bank 0 code in 0x4000-0x7FFF of a 32 KiB image.
int tsymboltable::normalbank(int bank, uint16_t address) const {
    if (smallrom_ && address < 0x8000) {
        if (bank == 1 && address < 0x4000) return 0;
        if (bank == 0 && address >= 0x4000) return 1;
    }
    return bank;
}

void tsymboltable::begin(uint32_t romsize) {
    clear();
    smallrom_ = romsize <= 0x8000;
    rejected_ = 0;
}

void tsymboltable::addline(std::string_view line, int lineno, bool toolong) {
    const auto reject = [&](const std::string& why) {
        if (errors_.size() < maxerrors) errors_.push_back("line " + std::to_string(lineno) + ": " + why);
        ++rejected_;
    };
    if (toolong) {
        reject("longer than " + std::to_string(maxline) + " characters, skipped");
        return;
    }
    line = trim(line.substr(0, line.find(';')));
    const size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) return;
    const std::string_view where = line.substr(0, blank);
    std::string_view name = trim(line.substr(blank));
    const size_t colon = where.find(':');
    if (colon == std::string_view::npos) return;
    const auto bank = readhex(where.substr(0, colon));
    const auto address = readhex(where.substr(colon + 1));
    if (!bank || !address || *bank > 0xFFFF || *address > 0xFFFF || name.empty()) {
        reject((name.empty() ? "no name after " : "invalid bank or address ") + std::string(where));
        return;
    }
    if (name.size() > maxname) {
        reject("name longer than " + std::to_string(maxname) + " characters, cut");
        name = name.substr(0, maxname);
    }
    tsymbol s{int(*bank), uint16_t(*address), std::string(name)};
    s.bank = normalbank(s.bank, s.address);
    // The first switchable work RAM bank: 0xD000-0xDFFF is never bank 0.
    if (s.bank == 0 && s.address >= 0xD000 && s.address < 0xE000) s.bank = 1;
    const size_t index = symbols_.size();
    bykey_[key(s.bank, s.address)] = index;
    byaddress_[s.address] = index;
    byname_[lower(s.name)] = index;
    symbols_.push_back(std::move(s));
}

void tsymboltable::finish() {
    if (rejected_ > errors_.size())
        errors_.push_back("and " + std::to_string(rejected_ - errors_.size()) + " more invalid lines");
    bybank_.resize(symbols_.size());
    for (uint32_t i = 0; i < bybank_.size(); ++i) bybank_[i] = i;
    byaddress2_ = bybank_;
    std::stable_sort(bybank_.begin(), bybank_.end(), [&](uint32_t a, uint32_t b) {
        return key(symbols_[a].bank, symbols_[a].address) < key(symbols_[b].bank, symbols_[b].address);
    });
    std::stable_sort(byaddress2_.begin(), byaddress2_.end(),
                     [&](uint32_t a, uint32_t b) { return symbols_[a].address < symbols_[b].address; });
}

void tsymboltable::load(std::string_view text, uint32_t romsize) {
    begin(romsize);
    for (int lineno = 1; !text.empty(); ++lineno) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        addline(line, lineno, line.size() > maxline);
    }
    finish();
}

bool tsymboltable::loadfile(const std::filesystem::path& path, uint32_t romsize) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        clear();
        return false;
    }
    // Read in pieces, each line kept only up to maxline: a file of one huge line costs no more
    // memory than a short one.
    begin(romsize);
    std::vector<char> piece(1 << 16);
    std::string line;
    bool toolong = false;
    int lineno = 1;
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        const std::string_view got(piece.data(), size_t(in.gcount()));
        for (size_t at = 0; at < got.size();) {
            const size_t eol = got.find('\n', at);
            const std::string_view part =
                got.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
            if (!toolong && line.size() + part.size() <= maxline)
                line.append(part);
            else
                toolong = true;
            if (eol == std::string_view::npos) break;
            addline(line, lineno++, toolong);
            line.clear();
            toolong = false;
            at = eol + 1;
        }
    }
    if (in.bad()) {
        clear();
        return false;
    }
    if (!line.empty() || toolong) addline(line, lineno, toolong);
    finish();
    return loaded();
}

std::string_view tsymboltable::symbolat(int bank, uint16_t address) const {
    if (bank < 0) {
        const auto it = byaddress_.find(address);
        return it == byaddress_.end() ? std::string_view() : symbols_[it->second].name;
    }
    const auto it = bykey_.find(key(normalbank(bank, address), address));
    return it == bykey_.end() ? std::string_view() : symbols_[it->second].name;
}

const tsymbol* tsymboltable::nearest(int bank, uint16_t address) const {
    // The last symbol (in file order on a tie) at or below the address: the one before the first
    // that lies above it.
    const tsymbol* best = nullptr;
    if (bank >= 0) {
        bank = normalbank(bank, address);
        const uint32_t k = key(bank, address);
        const auto it = std::upper_bound(bybank_.begin(), bybank_.end(), k, [&](uint32_t v, uint32_t i) {
            return v < key(symbols_[i].bank, symbols_[i].address);
        });
        if (it != bybank_.begin() && symbols_[*std::prev(it)].bank == bank) best = &symbols_[*std::prev(it)];
    } else {
        const auto it = std::upper_bound(byaddress2_.begin(), byaddress2_.end(), address,
                                         [&](uint16_t v, uint32_t i) { return v < symbols_[i].address; });
        if (it != byaddress2_.begin()) best = &symbols_[*std::prev(it)];
    }
    if (!best || ((best->address ^ address) & 0x8000)) return nullptr;
    if (address >= 0x8000 && ((best->address ^ address) & 0x2000)) return nullptr;
    return best;
}

std::string tsymboltable::symbolnear(int bank, uint16_t address) const {
    const tsymbol* best = nearest(bank, address);
    return best ? hexdigits(address - best->address, 4) + "+" + best->name : std::string();
}

std::optional<tbankaddress> tsymboltable::findsymbol(std::string_view name) const {
    const auto it = byname_.find(lower(name));
    if (it == byname_.end()) return std::nullopt;
    const tsymbol& s = symbols_[it->second];
    return tbankaddress{s.bank, s.address};
}

std::optional<tbankaddress> symbolnamed(std::string_view text, const tsymboltable* symbols,
                                        tnotices* notices) {
    if (!symbols || text.empty()) return std::nullopt;
    const auto s = symbols->findsymbol(text);
    if (!s) return std::nullopt;
    if (notices)
        if (const auto n = barenumber(text)) {
            std::string t = "\"";
            t += lower(text); // one notice for every spelling of the name
            t += "\" is the symbol at " + hexdigits(uint32_t(s->bank), 2) + ":" + hexdigits(s->address, 4);
            t += ", not the number; write " + hexdigits(*n, 1, "$") + " for the number";
            notices->say(t);
        }
    return s;
}

std::filesystem::path symbolpath(const std::filesystem::path& rom) {
    std::filesystem::path p = rom;
    return p.replace_extension("sym");
}

bool loadsymbolsbeside(tsymboltable& table, const std::filesystem::path& rom, uint32_t romsize) {
    return table.loadfile(symbolpath(rom), romsize);
}

} // namespace yub
