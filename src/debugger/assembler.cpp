#include "debugger/assembler.h"
#include "debugger/textutil.h"
#include <optional>

namespace yub {
namespace {

struct tstatement {
    std::string kept; // blanks trimmed, case kept: the text of "db" and ".msg" operands
    std::string norm; // upper case, the first run of blanks inside shortened to one
};

// Statements split at ";" outside quotes, with "[" "]" read as "(" ")" outside quotes.
std::vector<tstatement> statements(std::string_view text) {
    std::vector<tstatement> out;
    std::string current;
    bool single = false, dbl = false;
    const auto flush = [&] {
        const std::string kept(trim(current));
        current.clear();
        if (kept.empty()) return;
        std::string norm = upper(kept);
        if (const size_t b = norm.find(' '); b != std::string::npos) {
            const size_t e = norm.find_first_not_of(' ', b);
            norm.replace(b, e - b, 1, ' ');
        }
        out.push_back({kept, norm});
    };
    for (char c : text) {
        if (c == '\'' && !dbl) single = !single;
        if (c == '"' && !single) dbl = !dbl;
        if (!single && !dbl) {
            if (c == ';') {
                flush();
                continue;
            }
            if (c == '[') c = '(';
            if (c == ']') c = ')';
        }
        current += c;
    }
    flush();
    return out;
}

void replacefirst(std::string& s, std::string_view what, std::string_view with) {
    if (const size_t at = s.find(what); at != std::string::npos) s.replace(at, what.size(), with);
}

// The operand kind of a raw template: 0 none, 1 "nn", 2 "nnnn".
int templatekind(std::string_view t) {
    return t.find("nnnn") != std::string_view::npos ? 2 : t.find("nn") != std::string_view::npos ? 1 : 0;
}

struct tmatch {
    int table = -1;
    uint8_t opcode = 0;
    std::string operand;
};

std::optional<tmatch> match(const std::string& s) {
    for (int table = 0; table < 3; ++table)
        for (int op = 0; op < 256; ++op) {
            const std::string_view t = mnemonic(table, uint8_t(op));
            // The illegal opcodes and the bare prefix have no spelling to type.
            if (t.empty() || t.starts_with('-') || templatekind(t) != 0) continue;
            if (t == s) return tmatch{table, uint8_t(op), ""};
        }
    for (int kind : {1, 2})
        for (int table : {0, 2})
            for (int op = 0; op < 256; ++op) {
                const std::string_view t = mnemonic(table, uint8_t(op));
                if (templatekind(t) != kind) continue;
                const size_t at = t.find("nn");
                const std::string_view before = t.substr(0, at), after = t.substr(at + (kind == 2 ? 4 : 2));
                if (!s.starts_with(before)) continue;
                const size_t end = s.find_first_of(" ),", before.size());
                const std::string operand =
                    s.substr(before.size(), end == std::string::npos ? end : end - before.size());
                if (operand.empty() || s.substr(before.size() + operand.size()) != after) continue;
                return tmatch{table, uint8_t(op), operand};
            }
    return std::nullopt;
}

class tassembler {
  public:
    tassembler(uint16_t start, tlisting& listing) : start(start), addr(start), listing(listing) {}

    std::vector<uint8_t> run(std::string_view text) {
        for (const tstatement& s : statements(text)) {
            const size_t before = out.size();
            statement(s);
            addr = uint16_t(addr + (out.size() - before));
        }
        for (const tfixup& f : fixups) {
            const tlabel* target = nullptr;
            for (const tlabel& l : labels)
                if (l.name == f.label) target = &l;
            if (!target) throw tassemblyerror("undefined label: " + f.label);
            const int d = int16_t(uint16_t(target->address - (start + f.position + 1)));
            if (d < -128 || d > 127) throw tassemblyerror("relative jump out of range: " + f.label);
            out[f.position] = uint8_t(d);
        }
        return out;
    }

  private:
    struct tlabel {
        std::string name;
        uint16_t address;
    };
    struct tfixup {
        size_t position;
        std::string label;
    };

    uint16_t start, addr;
    tlisting& listing;
    std::vector<uint8_t> out;
    std::vector<tlabel> labels;
    std::vector<tfixup> fixups;

    void statement(const tstatement& st) {
        std::string s = st.norm;
        if (s.starts_with('@')) {
            labels.push_back({s, addr});
            return;
        }
        for (size_t at; (at = s.find(", ")) != std::string::npos;) s.erase(at + 1, 1);
        replacefirst(s, "($FF00+", "(FF00+");
        replacefirst(s, "(HL+)", "(HLI)");
        replacefirst(s, "(HL-)", "(HLD)");
        if (s == "LD (C),A") s = "LD (FF00+C),A";
        if (s == "LD A,(C)") s = "LD A,(FF00+C)";
        // Restart vectors as the "$" syntaxes write them.
        if (s.starts_with("RST $")) s.erase(4, 1);

        if (s.starts_with(".MSG ")) return message(operandof(st.kept, 4));
        if (s == "STOP") return emit({0x10, 0x00});
        if (s.starts_with("DB ")) return data(operandof(st.kept, 2));
        if (s.starts_with("DW ")) return words(std::string_view(s).substr(3));
        const auto m = match(s);
        if (!m) throw tassemblyerror("unable to assemble opcode: " + st.norm);
        if (m->table == 1) return emit({0xCB, m->opcode});
        out.push_back(m->opcode);
        const int kind = templatekind(mnemonic(m->table, m->opcode));
        if (kind == 2) {
            const uint16_t v = operand16(m->operand);
            emit({uint8_t(v), uint8_t(v >> 8)});
        } else if (kind == 1) {
            out.push_back(operand8of(m->opcode, m->operand));
        }
    }

    void emit(std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

    static std::string operandof(const std::string& kept, size_t keyword) {
        return std::string(trim(std::string_view(kept).substr(keyword)));
    }

    uint8_t operand8of(uint8_t opcode, const std::string& o) {
        const bool jr = mnemonic(0, opcode).starts_with("JR ");
        // A jump target written with four digits is an address, as the listing writes it; "$10"
        // stays a raw displacement.
        const bool jraddress = jr && o.starts_with('$') && o.size() >= 5;
        if (!jraddress)
            if (const auto v = operand8(o)) return *v;
        if (jr) {
            if (o.starts_with('@')) {
                fixups.push_back({out.size(), o});
                return 0;
            }
            const int d = int16_t(uint16_t(operand16(o) - (addr + 2)));
            if (d >= -128 && d <= 127) return uint8_t(d);
        } else if (opcode == 0xE0 || opcode == 0xF0) {
            const uint16_t v = operand16(o);
            if (v >> 8 != 0xFF) throw tassemblyerror("ff00+nn operand must be in range $ffxx");
            return uint8_t(v);
        }
        throw tassemblyerror("error interpreting operand: " + o);
    }

    std::optional<uint8_t> operand8(const std::string& o) {
        if ((o.size() == 1 && o[0] >= '0' && o[0] <= '9') || o.size() == 2 || o.starts_with('$'))
            if (const auto v = readhex(o); v && *v <= 0xFF) return uint8_t(*v);
        if (o.starts_with('-') && (o.size() == 2 || o.size() == 3 || (o.size() > 1 && o[1] == '$')))
            if (const auto v = readhex(std::string_view(o).substr(1)); v && *v <= 0xFF)
                return uint8_t(256 - *v);
        if (o.starts_with('<')) return uint8_t(operand16(o.substr(1)));
        if (o.starts_with('>')) return uint8_t(operand16(o.substr(1)) >> 8);
        return std::nullopt;
    }

    uint16_t operand16(std::string o) {
        if (o.starts_with('.') && parseaddress(o, listing.context()).address < 0)
            o = listing.globalscope(listing.viewbank(addr), addr) + o;
        const taddress a = parseaddress(o, listing.context());
        if (a.address < 0) throw tassemblyerror("cannot convert operand: " + o);
        return uint16_t(a.address);
    }

    void data(const std::string& o) {
        if (o.starts_with('"')) {
            if (o.size() < 2 || !o.ends_with('"')) throw tassemblyerror("failed to convert hex data");
            out.insert(out.end(), o.begin() + 1, o.end() - 1);
            return;
        }
        std::string_view rest = o;
        for (;;) {
            const size_t comma = rest.find(',');
            std::optional<uint8_t> v;
            try {
                v = operand8(std::string(trim(rest.substr(0, comma))));
            } catch (const tassemblyerror&) {
            }
            if (!v) throw tassemblyerror("failed to convert hex data");
            out.push_back(*v);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }

    void words(std::string_view rest) {
        for (;;) {
            const size_t comma = rest.find(',');
            const taddress a = parseaddress(trim(rest.substr(0, comma)), listing.context());
            if (a.address < 0 || a.address > 0xFFFF) throw tassemblyerror("failed to convert hex data");
            emit({uint8_t(a.address), uint8_t(a.address >> 8)});
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }

    void message(const std::string& o) {
        if (o.size() >= 2 &&
            ((o.front() == '\'' && o.back() == '\'') || (o.front() == '"' && o.back() == '"'))) {
            const std::string_view s = std::string_view(o).substr(1, o.size() - 2);
            if (s.size() + 4 > 127) throw tassemblyerror("debug message too long");
            emit({0x52, 0x18, uint8_t(s.size() + 4), 0x64, 0x64, 0x00, 0x00});
            out.insert(out.end(), s.begin(), s.end());
            return;
        }
        const taddress a = parseaddress(o, listing.context());
        if (a.address < 0 || a.address > 0xFFFF) throw tassemblyerror("invalid pointer");
        int bank = a.bank >= 0 ? a.bank : listing.viewbank(uint16_t(a.address));
        if (bank < 0) bank = 0;
        emit({0x52, 0x18, 0x08, 0x64, 0x64, 0x01, 0x00, uint8_t(a.address), uint8_t(a.address >> 8),
              uint8_t(bank), uint8_t(bank >> 8)});
    }
};

// Hexadecimal digits in pairs, separated (between pairs only) by blanks, commas and line breaks.
std::optional<std::vector<uint8_t>> hexpairs(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == ',') {
            if (digits.size() % 2) return std::nullopt;
            continue;
        }
        digits += c;
    }
    if (digits.size() % 2) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const auto v = readhex(std::string_view(digits).substr(i, 2));
        if (!v) return std::nullopt;
        bytes.push_back(uint8_t(*v));
    }
    return bytes;
}

} // namespace

std::vector<uint8_t> assemble(std::string_view text, uint16_t start, tlisting& listing) {
    return tassembler(start, listing).run(text);
}

trawbytes parsebytes(std::string_view text) {
    text = trim(text);
    const std::string head = upper(text.substr(0, 5));
    if (head.starts_with("DB ") || head.starts_with(".MSG ")) return {};
    trawbytes r;
    for (;;) {
        const size_t open = text.find('"');
        const auto before = hexpairs(text.substr(0, open));
        // Any part that is not raw bytes makes the whole text an instruction ('ld a,"x"').
        if (!before) return {};
        r.bytes.insert(r.bytes.end(), before->begin(), before->end());
        if (open == std::string_view::npos) break;
        const size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) return {{}, true};
        r.bytes.insert(r.bytes.end(), text.begin() + long(open) + 1, text.begin() + long(close));
        text.remove_prefix(close + 1);
    }
    return r;
}

} // namespace yub
