#include "debugger/tracelog.h"
#include <cerrno>
#include <cstring>

namespace yub {
namespace {

constexpr size_t buffersize = 1 << 20;
// The longest line: the fixed columns, a symbol of the longest name with its offset, and the
// instruction text with a target symbol of the longest name.
constexpr size_t maxlinelength = 160 + 2 * (tsymboltable::maxname + 8);

constexpr char hexdigit[] = "0123456789ABCDEF";

char* hex(char* p, uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = hexdigit[(v >> (4 * i)) & 15];
    return p;
}

char* text(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

char* pad(char* p, char* start, size_t width) {
    while (size_t(p - start) < width) *p++ = ' ';
    return p;
}

char* reg16(char* p, const char* name, uint32_t v) {
    p = text(p, name);
    return hex(p, v, 4);
}

} // namespace

ttracelog::ttracelog() : buffer(buffersize) {}

ttracelog::~ttracelog() { close(); }

bool ttracelog::open(const std::filesystem::path& path, std::string& error) {
    close();
    file = std::fopen(path.string().c_str(), "wb");
    if (!file) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    failed = false;
    used = 0;
    count = 0;
    return true;
}

void ttracelog::flush() {
    if (!file || !used) return;
    if (std::fwrite(buffer.data(), 1, used, file) != used) failed = true;
    used = 0;
}

bool ttracelog::close() {
    if (!file) return true;
    flush();
    if (std::fclose(file) != 0) failed = true;
    file = nullptr;
    return !failed;
}

void ttracelog::operand(const ttraceentry& e, const tsymboltable* symbols) {
    const uint8_t op = e.bytes[0], b1 = e.bytes[1];
    const auto target = [&](uint16_t v) {
        if (symbols) {
            const std::string_view s = symbols->symbolat(-1, v);
            if (!s.empty()) {
                p = text(p, s);
                return;
            }
        }
        p = text(p, tables.hexprefix);
        p = hex(p, v, 4);
    };
    switch (tables.operandkind[op]) {
        case 3:
            p = text(p, tables.opprefix[op]);
            target(uint16_t(e.bytes[2] << 8 | b1));
            p = text(p, tables.opsuffix[op]);
            return;
        case 2:
            if (op == 0x10) {
                p = text(p, b1 ? "<corrupted stop>" : "stop");
                return;
            }
            p = text(p, tables.opprefix[op]);
            if (tables.branchkind[op] == branch_jump) {
                target(uint16_t(e.pc + 2 + int8_t(b1)));
            } else {
                p = text(p, tables.hexprefix);
                p = text(p, tables.hexbyte[b1]);
            }
            p = text(p, tables.opsuffix[op]);
            return;
        default:
            if (op == 0xCB)
                p = text(p, tables.cbtext[b1]);
            else
                p = text(p, isillegalopcode(op) ? std::string_view("undefined opcode") : tables.opprefix[op]);
            return;
    }
}

void ttracelog::write(const ttraceentry& e, const tsymboltable* symbols) {
    if (!file) return;
    if (buffer.size() - used < maxlinelength) flush();
    char* const start = buffer.data() + used;
    p = start;
    p = hex(p, uint32_t(e.bank < 0 ? 0 : e.bank), e.bank > 0xFF ? 4 : 2);
    *p++ = ':';
    p = hex(p, e.pc, 4);
    *p++ = ' ';
    char* column = p;
    if (symbols)
        if (const tsymbol* s = symbols->nearest(e.bank, e.pc)) {
            p = text(p, s->name);
            if (s->address != e.pc) {
                *p++ = '+';
                const uint32_t d = uint32_t(e.pc - s->address);
                p = hex(p, d, d > 0xFF ? 4 : d > 0xF ? 2 : 1);
            }
        }
    p = pad(p, column, 20);
    *p++ = ' ';
    const int length = e.bytes[0] == 0xCB ? 2 : tables.operandkind[e.bytes[0]];
    column = p;
    for (int i = 0; i < length; ++i) {
        p = hex(p, e.bytes[i], 2);
        *p++ = ' ';
    }
    p = pad(p, column, 10);
    column = p;
    operand(e, symbols);
    p = pad(p, column, 26);
    p = reg16(p, " AF=", uint32_t(e.A << 8 | e.F));
    p = reg16(p, " BC=", uint32_t(e.B << 8 | e.C));
    p = reg16(p, " DE=", uint32_t(e.D << 8 | e.E));
    p = reg16(p, " HL=", uint32_t(e.H << 8 | e.L));
    p = reg16(p, " SP=", e.SP);
    p = text(p, " F=");
    *p++ = e.F & 0x80 ? 'Z' : '-';
    *p++ = e.F & 0x40 ? 'N' : '-';
    *p++ = e.F & 0x20 ? 'H' : '-';
    *p++ = e.F & 0x10 ? 'C' : '-';
    p = text(p, " LY=");
    p = hex(p, e.LY, 2);
    p = text(p, " CLK=");
    p = hex(p, e.clock, 8);
    *p++ = '\n';
    used += size_t(p - start);
    ++count;
}

} // namespace yub
