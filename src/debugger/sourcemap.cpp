#include "debugger/sourcemap.h"
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace yub {
namespace {

// Splits at every separator.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(separator, from);
        parts.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

std::optional<int64_t> number(std::string_view s, int base = 10) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    const char* begin = s.data();
    if (*begin == '+') ++begin;
    const auto r = std::from_chars(begin, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Bytes of a base type on the SM83; the file gives only the outermost size.
uint32_t basesize(char c) {
    switch (c) {
        case 'C': return 1;
        case 'S': return 2;
        case 'I': return 2;
        case 'L': return 4;
        case 'F': return 4;
        case 'Q': return 8; // long long
        default: return 0;
    }
}

// Reads "{size}CHAIN:S" (the text between the type's parentheses). Declarators wrap the type to
// their right: "DA8d,DG,SC:U" is an array of 8 pointers to unsigned char.
std::optional<tctype> parsetype(std::string_view t) {
    if (t.size() < 3 || t[0] != '{') return std::nullopt;
    const size_t close = t.find('}');
    if (close == std::string_view::npos) return std::nullopt;
    const auto total = number(t.substr(1, close - 1));
    if (!total || *total < 0 || *total > 0xFFFFFF) return std::nullopt;
    std::string_view chain = t.substr(close + 1);
    bool issigned = false;
    if (const size_t colon = chain.rfind(':'); colon != std::string_view::npos) {
        issigned = chain.substr(colon + 1) == "S";
        chain = chain.substr(0, colon);
    }
    const auto parts = split(chain, ',');
    if (parts.empty() || parts.size() > 64) return std::nullopt;
    tctype type;
    for (size_t i = parts.size(); i-- > 0;) {
        const std::string_view p = parts[i];
        if (p.size() < 2) return std::nullopt;
        tctype outer;
        if (p[0] == 'S') {
            if (i + 1 != parts.size()) return std::nullopt; // a base type is always last
            const char c = p[1];
            if (c == 'T') {
                outer.kind = tctype::structure;
                outer.name = std::string(p.substr(2));
            } else if (c == 'V') {
                outer.kind = tctype::voidtype;
            } else if (c == 'B' || c == 'X') {
                outer.kind = tctype::bit, outer.size = 1;
            } else if (c == 'F') {
                outer.kind = tctype::floating, outer.size = 4;
            } else if (basesize(c)) {
                outer.kind = tctype::integer, outer.size = basesize(c), outer.issigned = issigned;
            } else {
                outer.kind = tctype::unknown;
            }
        } else if (p[0] == 'D') {
            if (i + 1 == parts.size()) return std::nullopt; // a declarator needs a type to its right
            auto inner = std::make_shared<const tctype>(std::move(type));
            if (p[1] == 'A') {
                std::string_view n = p.substr(2);
                if (!n.empty() && n.back() == 'd') n.remove_suffix(1);
                const auto count = number(n);
                if (!count || *count < 0 || *count > 0xFFFFFF) return std::nullopt;
                outer.kind = tctype::array;
                outer.count = uint32_t(*count);
                outer.size = uint32_t(std::min<uint64_t>(uint64_t(outer.count) * inner->size, 0xFFFFFF));
            } else if (p[1] == 'F') {
                outer.kind = tctype::function;
            } else {
                outer.kind = tctype::pointer; // DG generic, DD data, DC code, DX external, DI, DP paged
                outer.size = 2;
            }
            outer.target = std::move(inner);
        } else {
            return std::nullopt;
        }
        type = std::move(outer);
    }
    if (type.kind == tctype::structure || type.kind == tctype::unknown || type.kind == tctype::function ||
        (type.kind == tctype::array && type.size == 0))
        type.size = uint32_t(*total);
    return type;
}

// The text of a symbol record after "S:" (or a field's after "S:"), cut into its parts:
// SCOPE$NAME$LEVEL$BLOCK(TYPE),SPACE,ONSTACK,STACK[,[REGS]]
struct tsymbolparts {
    std::string_view scope, name, level, block, type;
    std::vector<std::string_view> after;
    std::string_view regs;
};

std::optional<tsymbolparts> symbolparts(std::string_view s) {
    const size_t open = s.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    // The type may hold parentheses of its own only in no known form; its end is the matching one.
    int depth = 0;
    size_t close = std::string_view::npos;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return std::nullopt;
    const auto head = split(s.substr(0, open), '$');
    if (head.size() < 4) return std::nullopt;
    tsymbolparts p;
    p.block = head[head.size() - 1];
    p.level = head[head.size() - 2];
    p.name = head[head.size() - 3];
    // The scope is everything before the name (a file name could hold a '$').
    p.scope = s.substr(0, size_t(p.name.data() - s.data()) - 1);
    if (p.name.empty() || p.scope.empty()) return std::nullopt;
    p.type = s.substr(open + 1, close - open - 1);
    std::string_view rest = s.substr(close + 1);
    if (const size_t bracket = rest.find('['); bracket != std::string_view::npos) {
        const size_t end = rest.find(']', bracket);
        if (end == std::string_view::npos) return std::nullopt;
        p.regs = rest.substr(bracket + 1, end - bracket - 1);
        rest = rest.substr(0, bracket);
    }
    if (!rest.empty() && rest[0] == ',') rest.remove_prefix(1);
    p.after = split(rest, ',');
    return p;
}

std::string ctypeprefix(const tctype& t) {
    switch (t.kind) {
        case tctype::integer: {
            const char* base = t.size == 1   ? "char"
                               : t.size == 2 ? "int"
                               : t.size == 4 ? "long"
                                             : "long long";
            return std::string(t.issigned ? "" : "unsigned ") + base;
        }
        case tctype::floating: return "float";
        case tctype::voidtype: return "void";
        case tctype::bit: return "bit";
        case tctype::structure: return "struct " + t.name;
        default: return "?";
    }
}

// Where a symbol's key for its link record starts: "G$name", "Fmodule$name", "Lfunction$name".
std::string symbolkey(std::string_view scope, std::string_view name) {
    std::string key(scope);
    if (key.size() > 1 && key[0] == 'L') {
        // Newer compilers write "Lmodule.function": the function alone names the scope.
        const size_t dot = key.rfind('.');
        if (dot != std::string::npos) key.erase(1, dot);
    }
    return key + "$" + std::string(name);
}

// "1_0" and "16": the nesting depth (before the '_') and the block number.
void scopeof(std::string_view level, std::string_view block, int& depth, int& blockno) {
    const auto d = number(level.substr(0, level.find('_')));
    const auto b = number(block);
    depth = d && *d >= 0 && *d < 1000000 ? int(*d) : 0;
    blockno = b && *b >= 0 && *b < 100000000 ? int(*b) : 0;
}

} // namespace

std::string tctype::text() const {
    if (kind == array && target) return target->text() + "[" + std::to_string(count) + "]";
    if (kind == pointer && target) return target->text() + "*";
    if (kind == function && target) return target->text() + "()";
    return ctypeprefix(*this);
}

void tdebuginfo::clear() { *this = tdebuginfo(); }

void tdebuginfo::error(int lineno, const std::string& why) {
    if (errors_.size() < maxerrors) errors_.push_back("line " + std::to_string(lineno) + ": " + why);
}

uint32_t tdebuginfo::fileindex(const std::string& name, bool assembly) {
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].file == name && files_[i].assembly == assembly) return uint32_t(i);
    files_.push_back({name, 0, assembly});
    return uint32_t(files_.size() - 1);
}

void tdebuginfo::loadcdb(std::string_view text) {
    int lineno = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.size() > maxrecord) {
            error(lineno, "record longer than " + std::to_string(maxrecord) + " characters, skipped");
            continue;
        }
        record(line, lineno);
    }
    // Link records come after the symbols they place: the addresses are given out at the end.
    for (tcvariable& v : variables_) {
        if (v.place != tcvariable::memory) continue;
        const std::string key = symbolkey(v.scope == scope_global ? "G"
                                          : v.scope == scope_file ? "F" + v.module
                                                                  : "L" + v.function,
                                          v.name);
        if (const auto it = addresses_.find(key); it != addresses_.end()) {
            v.address = uint16_t(it->second), v.bank = it->second > 0xFFFF ? int(it->second >> 16) : -1;
        } else {
            v.place = tcvariable::nowhere; // never placed: optimised away
        }
    }
    for (tcfunction& f : functions_) {
        const std::string scope = f.module.empty() ? "G" : "F" + f.module;
        if (const auto it = addresses_.find(symbolkey(scope, f.name)); it != addresses_.end()) {
            f.start = uint16_t(it->second), f.hasstart = true;
            f.bank = it->second > 0xFFFF ? int(it->second >> 16) : -1;
        }
        std::string endkey = "X";
        endkey += symbolkey(scope, f.name);
        if (const auto it = addresses_.find(endkey); it != addresses_.end())
            f.end = uint16_t(it->second), f.hasend = true;
        if (f.hasstart && (!f.hasend || f.end < f.start)) f.end = f.start, f.hasend = true;
    }
    sortlines();
}

void tdebuginfo::sortlines() {
    std::sort(lines_.begin(), lines_.end(), [](const tlinerecord& a, const tlinerecord& b) {
        return a.address != b.address ? a.address < b.address : a.order < b.order;
    });
}

void tdebuginfo::record(std::string_view line, int lineno) {
    if (line.size() < 2 || line[1] != ':') {
        error(lineno, "not a record");
        return;
    }
    const std::string_view body = line.substr(2);
    switch (line[0]) {
        case 'M': return; // a module starts; the records name their modules themselves
        case 'F':
        case 'S':
            if (!symbolparts(body)) return error(lineno, "unreadable symbol record");
            return symbolrecord(body, line[0] == 'F');
        case 'T':
            if (body.find('[') == std::string_view::npos || body.back() != ']')
                return error(lineno, "unreadable type record");
            return typerecord(body);
        case 'L':
            if (body.rfind(':') == std::string_view::npos)
                return error(lineno, "link record without an address");
            return linkrecord(body);
        default: return error(lineno, std::string("unknown record kind '") + line[0] + "'");
    }
}

void tdebuginfo::symbolrecord(std::string_view text, bool isfunction) {
    const auto p = symbolparts(text);
    const auto type = parsetype(p->type);
    if (!type) return;
    const char s = p->scope[0];
    if (s != 'G' && s != 'F' && s != 'L') return; // struct members come with their type record
    if (isfunction || type->kind == tctype::function) {
        if (s == 'L') return;
        const std::string module = s == 'F' ? std::string(p->scope.substr(1)) : std::string();
        for (const tcfunction& f : functions_)
            if (f.name == p->name && f.module == module) return; // F: and S: records of one function
        tcfunction f;
        f.name = std::string(p->name);
        f.module = module;
        if (type->target) f.returntype = *type->target;
        functions_.push_back(std::move(f));
        return;
    }
    tcvariable v;
    v.name = std::string(p->name);
    v.type = *type;
    if (s == 'G') {
        v.scope = scope_global;
    } else if (s == 'F') {
        v.scope = scope_file, v.module = std::string(p->scope.substr(1));
    } else {
        v.scope = scope_local;
        scopeof(p->level, p->block, v.level, v.block);
        v.function = symbolkey(p->scope, "").substr(1);
        v.function.pop_back(); // the '$' symbolkey put after it
    }
    const std::string_view space = p->after.empty() ? std::string_view() : p->after[0];
    if (space == "B" && p->after.size() >= 3) {
        const auto offset = number(p->after[2]);
        if (!offset || *offset < -0x10000 || *offset > 0x10000) return;
        v.place = tcvariable::stack, v.stackoffset = int32_t(*offset);
    } else if (space == "R") {
        for (std::string_view r : split(p->regs, ','))
            if (!r.empty() && r.size() <= 4) v.regs.emplace_back(r);
        v.place = v.regs.empty() ? tcvariable::nowhere : tcvariable::registers;
    } else {
        v.place = tcvariable::memory; // placed by its link record
    }
    for (tcvariable& old : variables_)
        if (old.name == v.name && old.scope == v.scope && old.module == v.module &&
            old.function == v.function) {
            old = std::move(v);
            return;
        }
    variables_.push_back(std::move(v));
}

// "Fmodule$tag[({0}S:S$x$0_0$0({1}SC:U),Z,0,0)({1}S:S$y$...)]"
void tdebuginfo::typerecord(std::string_view text) {
    const size_t open = text.find('[');
    const auto head = split(text.substr(0, open), '$');
    if (head.size() < 2 || head.back().empty()) return;
    tcstruct st;
    st.name = std::string(head.back());
    std::string_view fields = text.substr(open + 1, text.size() - open - 2);
    while (!fields.empty()) {
        if (fields[0] != '(') return;
        int depth = 0;
        size_t close = std::string_view::npos;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == '(') ++depth;
            if (fields[i] == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos) return;
        const std::string_view item = fields.substr(1, close - 1);
        fields = fields.substr(close + 1);
        const size_t brace = item.find('}');
        if (item.size() < 4 || item[0] != '{' || brace == std::string_view::npos) return;
        const auto offset = number(item.substr(1, brace - 1));
        std::string_view sym = item.substr(brace + 1);
        if (!offset || *offset < 0 || *offset > 0xFFFF || !sym.starts_with("S:")) return;
        const auto p = symbolparts(sym.substr(2));
        if (!p) return;
        const auto type = parsetype(p->type);
        if (!type) return;
        st.fields.push_back({std::string(p->name), uint32_t(*offset), *type});
        st.size = std::max<uint32_t>(st.size, uint32_t(*offset) + type->size);
    }
    structs_[st.name] = std::move(st);
}

void tdebuginfo::linkrecord(std::string_view text) {
    const size_t colon = text.rfind(':');
    const auto value = number(text.substr(colon + 1), 16);
    if (!value || *value < 0 || *value > 0xFFFFFFFF) return;
    const uint32_t v = uint32_t(*value);
    const std::string_view key = text.substr(0, colon);
    const int bank = v > 0xFFFF ? int(v >> 16) : -1;
    if (key.starts_with("C$") || key.starts_with("A$")) {
        // C$file$line$level$block or A$module$line
        const bool assembly = key[0] == 'A';
        const auto parts = split(key, '$');
        const size_t lineat = assembly ? parts.size() - 1 : parts.size() - 3;
        if (parts.size() < (assembly ? 3u : 5u)) return;
        const auto line = number(parts[lineat]);
        if (!line || *line <= 0 || *line > 10000000) return;
        const std::string_view file =
            key.substr(2, size_t(parts[lineat].data() - key.data()) - 3); // between the '$'s
        if (file.empty()) return;
        tlinerecord r{bank,       uint16_t(v), fileindex(std::string(file), assembly),
                      int(*line), assembly,    order_++};
        if (!assembly) scopeof(parts[parts.size() - 2], parts.back(), r.level, r.block);
        lines_.push_back(r);
        return;
    }
    // Symbols: "G$name$0$0" or "G$name$0_0$0": the level and block are not part of the key.
    auto parts = split(key, '$');
    if (parts.size() < 4) return;
    const std::string_view name = parts[parts.size() - 3];
    const std::string_view scope = key.substr(0, size_t(name.data() - key.data()) - 1);
    if (scope.empty() || name.empty()) return;
    addresses_[symbolkey(scope, name)] = v;
}

void tdebuginfo::loadnoi(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string word, name, value;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        if (!(l >> word >> name >> value) || word != "DEF" || name.size() < 2 || name[0] != '_') continue;
        const auto v = number(value.starts_with("0x") ? std::string_view(value).substr(2) : value,
                              value.starts_with("0x") ? 16 : 10);
        if (!v || *v <= 0xFFFF || *v > 0xFFFFFFFF) continue;
        const int bank = int(*v >> 16);
        const uint16_t address = uint16_t(*v);
        for (tcfunction& f : functions_) {
            if (f.name != name.substr(1) || f.bank >= 0 || !f.hasstart || f.start != address) continue;
            f.bank = bank;
            for (tlinerecord& r : lines_)
                if (r.bank < 0 && r.address >= f.start && r.address <= f.end) r.bank = bank;
        }
        for (tcvariable& var : variables_)
            if (var.place == tcvariable::memory && var.bank < 0 && var.address == address &&
                var.name == name.substr(1))
                var.bank = bank;
    }
}

// "ROMX bank #1:" starts an area's bank; then "SECTION: $4000-$41FF ($0200 bytes) ["Code"]" (an
// empty one: "SECTION: $4000 ($0000 bytes)"), the labels in it ("$4000 = Main") and the gaps.
bool tdebuginfo::loadrgbdsmap(std::string_view text) {
    std::string area;
    int bank = -1;
    bool any = false;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, std::min<size_t>(end - from, maxrecord));
        from = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (const size_t at = line.find(" bank #"); at != std::string_view::npos && line.ends_with(":")) {
            const auto n = number(line.substr(at + 7, line.size() - at - 8));
            area = std::string(line.substr(0, at));
            bank = n && *n >= 0 && *n <= 0xFFFF ? int(*n) : -1;
            continue;
        }
        if (!line.starts_with("SECTION: $") || bank < 0) continue;
        std::string_view rest = line.substr(10);
        const size_t stop = rest.find_first_not_of("0123456789abcdefABCDEF");
        const auto start = number(rest.substr(0, stop), 16);
        if (!start || *start > 0xFFFF || stop == std::string_view::npos) continue;
        rest = rest.substr(stop);
        std::optional<int64_t> last = *start - 1; // empty unless a range follows
        if (rest.starts_with("-$")) {
            rest = rest.substr(2);
            const size_t stop2 = rest.find_first_not_of("0123456789abcdefABCDEF");
            last = number(rest.substr(0, stop2), 16);
            if (!last || *last > 0xFFFF || *last < *start) continue;
        }
        const size_t open = rest.find("[\""), close = rest.rfind("\"]");
        if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) continue;
        tsection sec;
        sec.name = std::string(rest.substr(open + 2, close - open - 2));
        sec.area = area;
        sec.bank = bank;
        sec.start = uint16_t(*start);
        sec.end = uint16_t(*last < 0 ? 0 : *last);
        if (*last < *start) sec.end = sec.start, sec.name += " (empty)";
        if (sections_.size() < 100000) sections_.push_back(std::move(sec));
        any = true;
    }
    return any;
}

const tsection* tdebuginfo::sectionat(int bank, uint16_t address) const {
    for (const tsection& s : sections_) {
        if (s.name.ends_with(" (empty)") || address < s.start || address > s.end) continue;
        // ROM0 and the single-bank areas match whatever bank is asked for.
        const bool banked = s.area == "ROMX" || s.area == "SRAM" || s.area == "WRAMX" || s.area == "VRAM";
        if (!banked || bank < 0 || s.bank == bank) return &s;
    }
    return nullptr;
}

const tcfunction* tdebuginfo::functionat(int bank, uint16_t address) const {
    const tcfunction* best = nullptr;
    for (const tcfunction& f : functions_)
        if (f.hasstart && bankmatches(f.bank, bank) && address >= f.start && address <= f.end &&
            (!best || f.start > best->start))
            best = &f;
    return best;
}

const tcfunction* tdebuginfo::findfunction(std::string_view name) const {
    for (const tcfunction& f : functions_)
        if (f.name == name && f.hasstart) return &f;
    return nullptr;
}

std::optional<tsourcepos> tdebuginfo::lineat(int bank, uint16_t address) const {
    const tlinerecord* r = recordat(bank, address);
    if (!r) return std::nullopt;
    return tsourcepos{files_[r->file].file, r->line, r->assembly};
}

const tdebuginfo::tlinerecord* tdebuginfo::recordat(int bank, uint16_t address) const {
    // lines_ is ordered by address: the last record at or below the address, of the kind wanted.
    const auto upper = std::upper_bound(lines_.begin(), lines_.end(), address,
                                        [](uint16_t a, const tlinerecord& r) { return a < r.address; });
    const tcfunction* f = functionat(bank, address);
    const auto find = [&](bool assembly, uint16_t lowest) -> const tlinerecord* {
        for (auto it = upper; it != lines_.begin();) {
            --it;
            if (it->address < lowest) return nullptr;
            if (it->assembly == assembly && bankmatches(it->bank, bank)) return &*it;
        }
        return nullptr;
    };
    // C lines only within the function that holds the address; assembly lines are written for each
    // instruction, so a near one below is the instruction's own or its data's.
    // Without the function (its records lost) a C line just below still beats nothing.
    const uint16_t near = address >= 0x40 ? uint16_t(address - 0x40) : 0;
    const tlinerecord* r = f ? find(false, f->start) : nullptr;
    if (!r) r = find(true, near);
    if (!r && !f) r = find(false, near);
    return r;
}

bool tdebuginfo::linestart(int bank, uint16_t address) const {
    const auto first = std::lower_bound(lines_.begin(), lines_.end(), address,
                                        [](const tlinerecord& r, uint16_t a) { return r.address < a; });
    const bool inc = functionat(bank, address) != nullptr;
    for (auto it = first; it != lines_.end() && it->address == address; ++it)
        if (bankmatches(it->bank, bank) && it->assembly != inc) return true;
    return false;
}

bool tdebuginfo::filematches(std::string_view path, std::string_view recorded) {
    if (recorded.empty()) return false;
    if (path == recorded) return true;
    std::string_view r = recorded;
    while (r.starts_with("./")) r.remove_prefix(2);
    if (path.size() > r.size() && path.ends_with(r) && (path[path.size() - r.size() - 1] == '/')) return true;
    // An assembly module is named without its extension, which must be an assembler's: the
    // compiler's own module of "game.c" is also "game".
    const size_t slash = path.find_last_of('/');
    std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || base.substr(0, dot) != r ||
        recorded.find('.') != std::string_view::npos)
        return false;
    const std::string_view ext = base.substr(dot);
    return ext == ".s" || ext == ".asm" || ext == ".z80" || ext == ".sm83" || ext == ".inc";
}

std::vector<tdebuginfo::tlineaddress> tdebuginfo::addressesof(std::string_view file, int line) const {
    std::vector<tlineaddress> out;
    for (const tlinerecord& r : lines_) {
        if (r.line != line || !filematches(file, files_[r.file].file)) continue;
        // A line record of the other kind at the same address wins the address: a C file's
        // breakpoint goes on the C record, not the assembly the compiler wrote for it.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const tlineaddress& a) {
            return a.address == r.address && a.bank == r.bank;
        });
        if (!seen) out.push_back({r.bank, r.address});
    }
    return out;
}

int tdebuginfo::codeline(std::string_view file, int line) const {
    int best = 0;
    for (const tlinerecord& r : lines_)
        if (r.line >= line && r.line < line + 50 && filematches(file, files_[r.file].file) &&
            (!best || r.line < best))
            best = r.line;
    return best;
}

std::vector<const tcvariable*> tdebuginfo::localsat(int bank, uint16_t address) const {
    std::vector<const tcvariable*> out;
    const tcfunction* f = functionat(bank, address);
    if (!f) return out;
    const tlinerecord* r = recordat(bank, address);
    const bool scoped = r && !r->assembly;
    for (const tcvariable& v : variables_) {
        if (v.scope != scope_local || v.function != f->name || v.name.starts_with("sloc")) continue;
        // Block 0 holds the parameters, in scope in the whole function.
        if (scoped && v.block != 0 && v.block != r->block && v.level >= r->level) continue;
        out.push_back(&v);
    }
    return out;
}

std::vector<const tcvariable*> tdebuginfo::globals() const {
    std::vector<const tcvariable*> out;
    for (const tcvariable& v : variables_)
        if (v.scope != scope_local) out.push_back(&v);
    return out;
}

const tcvariable* tdebuginfo::findvariable(std::string_view name, int bank, uint16_t address) const {
    for (const tcvariable* v : localsat(bank, address))
        if (v->name == name) return v;
    for (const tcvariable& v : variables_)
        if (v.scope != scope_local && v.name == name) return &v;
    return nullptr;
}

const tcstruct* tdebuginfo::findstruct(std::string_view name) const {
    const auto it = structs_.find(name);
    return it == structs_.end() ? nullptr : &it->second;
}

std::vector<tsourcepos> tdebuginfo::files() const { return files_; }

std::string tsourcetexts::line(const std::vector<std::filesystem::path>& folders, const tsourcepos& pos) {
    const std::string key = pos.file + (pos.assembly ? "\1" : "");
    auto it = files.find(key);
    if (it == files.end()) {
        std::vector<std::string> lines;
        const std::vector<std::string> names =
            pos.assembly ? std::vector<std::string>{pos.file + ".s", pos.file + ".asm", pos.file + ".z80"}
                         : std::vector<std::string>{pos.file};
        bool found = false;
        for (const auto& folder : folders) {
            for (const std::string& name : names) {
                std::ifstream in(std::filesystem::path(name).is_absolute() ? std::filesystem::path(name)
                                                                           : folder / name);
                if (!in) continue;
                // A source file of a Game Boy program is small; anything past this is not one.
                for (std::string l; lines.size() < 1000000 && std::getline(in, l);) {
                    if (!l.empty() && l.back() == '\r') l.pop_back();
                    lines.push_back(l.substr(0, 512));
                }
                found = true;
                break;
            }
            if (found) break;
        }
        it = files.emplace(key, std::move(lines)).first;
    }
    if (pos.line < 1 || size_t(pos.line) > it->second.size()) return {};
    const std::string& l = it->second[size_t(pos.line - 1)];
    const size_t first = l.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : l.substr(first);
}

bool loaddebugfile(tdebuginfo& info, const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ext = file.extension().string();
    if (ext == ".cdb")
        info.loadcdb(text);
    else if (ext == ".noi")
        info.loadnoi(text);
    else if (ext == ".map") {
        if (!info.loadrgbdsmap(text)) {
            error = file.string() + ": no sections of RGBDS's linker in it";
            return false;
        }
    } else {
        error = file.string() + ": not a debug file this program reads (.cdb, .noi, .map)";
        return false;
    }
    return true;
}

bool loaddebuginfobeside(tdebuginfo& info, const std::filesystem::path& rom) {
    info.clear();
    std::error_code ec;
    bool any = false;
    for (const char* ext : {".cdb", ".noi", ".map"}) {
        std::filesystem::path file = rom;
        file.replace_extension(ext);
        std::string error;
        // SDCC's ".noi" only adds banks to a ".cdb"; a ".map" of SDCC's linker is not RGBDS's.
        if (std::filesystem::is_regular_file(file, ec) && (any || std::string_view(ext) != ".noi"))
            any |= loaddebugfile(info, file, error);
    }
    return any;
}

} // namespace yub
