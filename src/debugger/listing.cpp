#include "debugger/listing.h"
#include "cart/romheader.h"
#include "debugger/debugmsg.h"
#include "debugger/textutil.h"
#include <stdexcept>

namespace yub {
namespace {

constexpr int linebuffer = 144;

void padto(std::string& s, size_t n) {
    if (s.size() < n) s.resize(n, ' ');
}

std::string globalpart(std::string_view name) {
    const size_t dot = name.find('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string vectorcomment(uint16_t a) {
    switch (a) {
        case 0x40: return "vblank";
        case 0x48: return "LCD";
        case 0x50: return "timer";
        case 0x58: return "serial";
        case 0x60: return "joypad";
        default: return "";
    }
}

} // namespace

tlisting::tlisting(tmachineview& view, const tdisasmtables& tables, const tsymboltable* symbols)
    : view(view), tables(tables), symbols(symbols) {
    viewbank = [&view](uint16_t a) { return view.bankat(a); };
    lines.reserve(0x10000);
}

void tlisting::addline(uint16_t address, uint8_t kind, int length) {
    const int32_t index = int32_t(lines.size());
    lines.push_back({address, kind, uint8_t(length)});
    for (int i = 0; i < length; ++i) lineindex[uint32_t(address + i)] = index;
    position = address + uint32_t(length);
}

void tlisting::dataupto(uint32_t end, uint8_t kind, int per) {
    while (position < end)
        addline(uint16_t(position), kind, int(std::min<uint32_t>(uint32_t(per), end - position)));
}

// Decoding restarts at the cursor's branch target and at every symbol, so that code reached from
// there reads as the program means it.
void tlisting::codeupto(uint32_t end) {
    while (position < end) {
        uint32_t split = end;
        if (targetiscode && cursortarget > int(position) && uint32_t(cursortarget) < end)
            split = uint32_t(cursortarget);
        if (symbolsloaded()) {
            const int bank = viewbank(uint16_t(position));
            for (uint32_t a = position + 1; a < split; ++a)
                if (!symbols->symbolat(bank, uint16_t(a)).empty()) {
                    split = a;
                    break;
                }
        }
        codelines(split);
    }
}

void tlisting::codelines(uint32_t end) {
    while (position < end) {
        const uint16_t p = uint16_t(position);
        const int bank = viewbank(p);
        const uint8_t b = view.read(bank, p);
        if (state.msgdisasm && !state.forceascode && b == 0x52) {
            // A message that runs past the region is not taken: its line would cover addresses
            // that belong to the next region, or lie beyond 0xFFFF.
            const auto m = scandebugmessage(view, bank, p);
            if (m && position + uint32_t(m->length) <= end) {
                addline(p, line_message, m->length);
                continue;
            }
        }
        const int length = tables.operandkind[b];
        if (position + uint32_t(length) > end)
            addline(p, line_data, int(end - position));
        else
            addline(p, line_code, length);
    }
}

int tlisting::buildlines() {
    lines.clear();
    position = 0;
    for (uint32_t e : {0x40u, 0x48u, 0x50u, 0x58u, 0x60u}) codeupto(e);
    if (state.forceascode) {
        codeupto(0x10000);
        return linecount();
    }
    codeupto(0x100);
    codeupto(0x104);
    dataupto(0x134, line_data, 16); // the logo
    dataupto(0x143, line_text, 64); // the title
    dataupto(0x144, line_data, 16);
    dataupto(0x146, line_data, 16);
    for (uint32_t e = 0x147; e <= 0x14E; ++e) dataupto(e, line_data, 16);
    dataupto(0x150, line_data, 16);
    codeupto(0x4000);
    codeupto(0x8000);
    dataupto(0xA000, line_data, 16);
    codeupto(0xFE00);
    dataupto(0xFF00, line_data, 16);
    // Each I/O register on a line of its own; the unused gaps and the wave pattern together.
    dataupto(0xFF08, line_data, 1);
    dataupto(0xFF0F, line_data, 16);
    dataupto(0xFF27, line_data, 1);
    dataupto(0xFF30, line_data, 16);
    dataupto(0xFF40, line_data, 16);
    dataupto(0xFF57, line_data, 1);
    dataupto(0xFF68, line_data, 16);
    dataupto(0xFF6C, line_data, 1);
    dataupto(0xFF70, line_data, 16);
    dataupto(0xFF71, line_data, 1);
    dataupto(0xFF80, line_data, 16);
    codeupto(0xFFFF);
    dataupto(0x10000, line_data, 16);
    return linecount();
}

std::string tlisting::addresslabel(uint16_t a) const {
    std::string name;
    bool banked = true;
    const uint32_t boot = view.bootromsize();
    if (a < 0x0900 && boot && (a < 0x100 || (boot > 0x100 && a >= 0x200))) {
        name = "BOOT", banked = false;
    } else if (a < 0x8000) {
        name = "ROM ";
    } else if (a < 0xA000) {
        name = "VRAM";
    } else if (a < 0xC000) {
        name = "SRAM";
    } else if (a < 0xE000) {
        name = "WRAM";
    } else if (a < 0xFE00) {
        name = "ECHO";
    } else {
        banked = false;
        name = a < 0xFEA0 ? "OAM " : a < 0xFF00 ? "----" : (a < 0xFF80 || a == 0xFFFF) ? "I/O " : "HRAM";
    }
    const int bank = banked ? viewbank(a) : -1;
    if (bank >= 0) {
        const std::string digits = hexdigits(uint32_t(bank), 1);
        name.replace(name.size() - std::min<size_t>(4, digits.size()), std::string::npos,
                     digits.substr(digits.size() - std::min<size_t>(4, digits.size())));
    }
    return name + ":" + tables.hex16(a);
}

int tlisting::linecycles(int index) const {
    const tline& l = lines[size_t(index)];
    if (l.kind != line_code && l.kind != line_message) return 0;
    const int bank = viewbank(l.address);
    const uint8_t b0 = view.read(bank, l.address);
    if (b0 == 0xCB) return cbcycletable[view.read(bank, uint16_t(l.address + 1))];
    return cycletable[b0];
}

std::string tlisting::addresstext(uint16_t v) const {
    if (showingsymbols()) {
        const std::string_view s = symbols->symbolat(viewbank(v), v);
        if (!s.empty()) return std::string(s);
    }
    return tables.hexprefix + tables.hex16(v);
}

std::string tlisting::globalscope(int bank, uint16_t a) {
    if (!symbols) return "";
    if (scopegeneration != symbols->generation()) {
        scopes = {};
        scopegeneration = symbols->generation();
    }
    for (const tscope& s : scopes)
        if (s.bank == bank && a >= s.start && a <= s.end) return s.name;
    uint32_t blockstart, blocksize;
    if (a >= 0xFF80)
        blockstart = 0xFF80, blocksize = 0x80;
    else if (a >= 0xFE00)
        blockstart = a & 0xFF00, blocksize = 0x100;
    else if (a >= 0xC000 && view.gbcmode())
        blockstart = a & 0xF000, blocksize = 0x1000;
    else if (a >= 0x8000)
        blockstart = a & 0xE000, blocksize = 0x2000;
    else if (view.romsize() <= 0x8000)
        blockstart = 0, blocksize = 0x8000;
    else
        blockstart = a & 0xC000, blocksize = 0x4000;
    const uint32_t blockend = blockstart + blocksize - 1;
    std::string g;
    bool found = false;
    uint32_t start = blockstart, end = blockend;
    for (int64_t x = a; x >= int64_t(blockstart); --x) {
        const std::string_view s = symbols->symbolat(bank, uint16_t(x));
        if (s.empty()) continue;
        const std::string part = globalpart(s);
        if (!found) {
            g = part, found = true;
        } else if (part != g) {
            start = uint32_t(x) + 1;
            break;
        }
        start = uint32_t(x);
    }
    if (!found) start = blockstart;
    for (uint32_t x = uint32_t(a) + 1; x <= blockend; ++x) {
        const std::string_view s = symbols->symbolat(bank, uint16_t(x));
        if (!s.empty() && (!found || globalpart(s) != g)) {
            end = x - 1;
            break;
        }
    }
    scopes[nextscope] = {bank, start, end, g};
    nextscope = (nextscope + 1) % scopes.size();
    return g;
}

std::string tlisting::shortlabel(std::string_view name, uint16_t address) {
    if (!tables.options.localsymbols) return std::string(name);
    const size_t dot = name.find('.', 1);
    if (dot == std::string_view::npos || name.substr(0, dot) != globalscope(viewbank(address), address))
        return std::string(name);
    return std::string(name.substr(dot));
}

std::string tlisting::headercomment(uint16_t a, const uint8_t* b) const {
    switch (a) {
        case 0x143:
            return (b[0] & 0xC0) == 0x80   ? "DMG+GBC"
                   : (b[0] & 0xC0) == 0xC0 ? "GBC exclusive"
                                           : "DMG - classic gameboy";
        case 0x144: return "new license";
        case 0x146:
            return std::string("SGB flag: ") + (b[0] == 0   ? "not SGB capable"
                                                : b[0] == 3 ? "SGB capable"
                                                            : "unknown value");
        case 0x147: return "cart type: " + carttypetext(b[0]);
        case 0x148: return "rom size: " + romsizetext(b[0]);
        case 0x149: return "ram size: " + ramsizetext(b[0]);
        case 0x14A:
            return std::string("destination code: ") + (b[0] == 0      ? "Japanese"
                                                        : b[0] == 1    ? "non-Japanese"
                                                        : b[0] == 0xE1 ? "EMS header abuse value"
                                                                       : "unknown value");
        case 0x14B: return std::string("old license: ") + (b[0] == 0x33 ? "SGB capable" : "not SGB capable");
        case 0x14C: return "mask ROM version number";
        case 0x14D: {
            uint8_t x = 0xE7;
            for (uint16_t i = 0x134; i <= 0x14C; ++i) x = uint8_t(x - view.read(viewbank(i), i));
            return "header check (" + (b[0] == x ? std::string("OK") : tables.hexbyte[x]) + ")";
        }
        case 0x14E: {
            const auto sum = view.romsum();
            if (!sum) return "";
            return "global check (" +
                   (uint16_t(b[0] << 8 | b[1]) == *sum ? std::string("okay") : hexdigits(*sum, 4)) + ")";
        }
        default: return a >= 0xFF00 && a < 0xFF7F ? std::string(ioregname(uint8_t(a))) : "";
    }
}

std::string tlisting::codebody(const tline& l, const uint8_t* b, std::string& comment) {
    const uint8_t b0 = b[0], b1 = b[1];
    const uint16_t a = l.address;
    const bool ldh = b0 == 0xE0 || b0 == 0xF0;
    comment = vectorcomment(a);
    if (state.srcbreak && b0 == 0x40) return "-source code breakpoint-";
    if (b0 == 0xCB) return tables.cbtext[b1];
    switch (tables.operandkind[b0]) {
        case 3: {
            const uint16_t v = uint16_t(b[2] << 8 | b1);
            if ((b0 == 0xEA || b0 == 0xFA) && b[2] == 0xFF) comment = iocomment(b1);
            return tables.opprefix[b0] + shortlabel(addresstext(v), a) + tables.opsuffix[b0];
        }
        case 2: {
            if (b0 == 0x10) return b1 ? "<corrupted stop>" : tables.options.lowercase ? "stop" : "STOP";
            if (tables.branchkind[b0] == branch_jump) {
                const uint16_t target = uint16_t(a + 2 + int8_t(b1));
                return tables.opprefix[b0] + shortlabel(addresstext(target), a) + tables.opsuffix[b0];
            }
            std::string o;
            if (ldh) {
                comment = iocomment(b1);
                if (state.showsymbols && symbols) {
                    // No symbol when none are loaded.
                    const std::string_view s = symbols->symbolat(0, uint16_t(0xFF00 + b1));
                    if (!s.empty()) o = std::string(tables.wlaforms ? "<" : "") + std::string(s);
                }
            }
            if (o.empty())
                o = tables.hexprefix +
                    (tables.rgbforms && ldh ? tables.hex16(uint16_t(0xFF00 + b1)) : tables.hexbyte[b1]);
            return tables.opprefix[b0] + o + tables.opsuffix[b0];
        }
        default: return isillegalopcode(b0) ? "undefined opcode" : tables.opprefix[b0];
    }
}

void tlisting::cursorhint(const tline& l, const uint8_t* b, const std::string& body) {
    const uint8_t b0 = b[0], b1 = b[1];
    const tregisters r = view.registers();
    if (b0 == 0xCB) {
        // no operand
    } else if (tables.operandkind[b0] == 3) {
        cursortarget = b[2] << 8 | b1, targetiscode = tables.branchkind[b0] == branch_jump;
    } else if (tables.operandkind[b0] == 2 && tables.branchkind[b0] == branch_jump) {
        cursortarget = uint16_t(l.address + 2 + int8_t(b1)), targetiscode = true;
    } else if (b0 == 0xE0 || b0 == 0xF0) {
        cursortarget = 0xFF00 + b1, targetiscode = false;
    } else if (b0 == 0xF8) {
        cursortarget = uint16_t(r.SP + int8_t(b1)), targetiscode = false;
    } else if (tables.branchkind[b0] == branch_rst) {
        cursortarget = b0 - 0xC7, targetiscode = true;
    } else if (tables.branchkind[b0] == branch_ret) {
        cursortarget = view.read(viewbank(r.SP), r.SP) |
                       view.read(viewbank(uint16_t(r.SP + 1)), uint16_t(r.SP + 1)) << 8;
        targetiscode = true;
    }
    if (cursortarget < 0) {
        size_t open = body.find('(');
        if (open == std::string::npos) open = body.find('[');
        if (open != std::string::npos) {
            const size_t close = body.find_first_of(")]", open + 1);
            const std::string inner =
                body.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            uint64_t v = 0;
            try {
                v = numericvalue(evaluate(inner, context())).value_or(0);
            } catch (const texpressionerror&) {
                v = 0;
            }
            cursortarget = int(v & 0xFFFF), targetiscode = false;
        }
    }
    if (cursortarget < 0 || !state.hasfocus) return;
    const uint16_t t = uint16_t(cursortarget);
    status = tables.hex16(t);
    if (!targetiscode) status += " (" + tables.hex16(t) + ")=" + tables.hexbyte[view.read(viewbank(t), t)];
}

std::string tlisting::linetext(int index, tlineattributes* attributes) {
    if (index < 0 || index >= linecount()) return "";
    const tline& l = lines[size_t(index)];
    const uint16_t a = l.address;
    const int bank = viewbank(a);
    const bool cursor = index == state.cursorline;
    if (cursor) cursortarget = -1, targetiscode = false, status.clear();
    if (l.length > linebuffer) throw std::logic_error("tb1 size exceeds opcbuf");
    uint8_t b[linebuffer + 3] = {};
    for (int i = 0; i < l.length; ++i) b[i] = view.read(viewbank(uint16_t(a + i)), uint16_t(a + i));
    // Operand bytes of an instruction that ends a region are read for the text all the same.
    if (l.kind == line_code)
        for (int i = l.length; i < 3; ++i) b[i] = view.read(viewbank(uint16_t(a + i)), uint16_t(a + i));

    const tregisters regs = view.registers();
    if (attributes) {
        *attributes = {};
        attributes->address = a;
        attributes->current = a == regs.PC && bank == view.bankat(a);
    }

    std::string text;
    const std::string_view symbol = showingsymbols() ? symbols->symbolat(bank, a) : std::string_view();
    if (!symbol.empty()) {
        // A long name is cut to keep the columns in line ("~" marks the cut); a listing written to
        // a file keeps it whole.
        std::string label = shortlabel(symbol, a);
        constexpr size_t widest = 26 - 8; // room left of the instruction for "name: (XXXX)"
        if (!state.filemode && label.size() > widest) label = label.substr(0, widest - 1) + "~";
        text = label + ": (" + tables.hex16(a) + ")";
    } else if (showingsymbols()) {
        std::string digits = bank < 0 || a >= 0xFE00 ? "00" : hexdigits(uint32_t(bank), 2);
        text = std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits + ":" + tables.hex16(a);
    } else {
        text = addresslabel(a);
        for (int i = 0; i < l.length && i < 4; ++i) text += " " + tables.hexbyte[b[i]];
        if (l.length > 4) text += "+";
    }
    padto(text, 27);

    std::string body, comment, cycles;
    switch (l.kind) {
        case line_message: {
            body = ".msg ";
            if (const auto m = scandebugmessage(view, bank, a)) {
                if (m->pointer) {
                    const std::string_view s =
                        showingsymbols() ? symbols->symbolat(m->bank, m->address) : std::string_view();
                    body += (s.empty() ? hexdigits(uint32_t(m->bank), 2) + ":" + hexdigits(m->address, 4)
                                       : std::string(s)) +
                            " ";
                }
                body += "'" + m->text + "'";
            }
            break;
        }
        case line_text:
            body = "db   \"" + std::string(reinterpret_cast<const char*>(b), l.length) + "\"";
            break;
        case line_data:
            body = "db   ";
            for (int i = 0; i < l.length; ++i)
                body += (i ? "," : "") + tables.hexprefix + tables.hexbyte[b[i]];
            comment = headercomment(a, b);
            break;
        default: {
            body = codebody(l, b, comment);
            if (state.srcbreak && b[0] == 0x40 && attributes) attributes->breakpoint = true;
            cycles = std::to_string(linecycles(index));
            if (state.countedclocks && index >= state.topline && index < state.topline + state.visiblelines) {
                int sum = 0;
                for (int i = state.topline; i <= index; ++i) sum += linecycles(i);
                cycles += "  " + std::to_string(sum);
            }
            if (!state.filemode && a == regs.PC && tables.conditionholds(b[0], regs.F)) body += " ~";
            if (cursor) cursorhint(l, b, body);
            break;
        }
    }
    text += body;
    if (!state.filemode) {
        if (!comment.empty()) {
            padto(text, 43);
            text += " ;" + comment;
        }
        if (!cycles.empty()) {
            padto(text, 56);
            text += " ;" + cycles;
        }
    }
    return text;
}

} // namespace yub
