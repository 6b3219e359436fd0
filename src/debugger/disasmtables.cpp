#include "debugger/disasmtables.h"
#include "debugger/textutil.h"
#include <algorithm>

namespace yub {
namespace {

constexpr const char* regname[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr const char* aluname[8] = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
constexpr const char* shiftname[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};

// Rows 0x00-0x3F and 0xC0-0xFF of the main table; 0x40-0xBF follow the register grid.
// clang-format off
constexpr const char* mainrows[128] = {
    "NOP", "LD BC,nnnn", "LD (BC),A", "INC BC", "INC B", "DEC B", "LD B,nn", "RLCA",
    "LD (nnnn),SP", "ADD HL,BC", "LD A,(BC)", "DEC BC", "INC C", "DEC C", "LD C,nn", "RRCA",
    "STOP", "LD DE,nnnn", "LD (DE),A", "INC DE", "INC D", "DEC D", "LD D,nn", "RLA",
    "JR nn", "ADD HL,DE", "LD A,(DE)", "DEC DE", "INC E", "DEC E", "LD E,nn", "RRA",
    "JR NZ,nn", "LD HL,nnnn", "LDI (HL),A", "INC HL", "INC H", "DEC H", "LD H,nn", "DAA",
    "JR Z,nn", "ADD HL,HL", "LDI A,(HL)", "DEC HL", "INC L", "DEC L", "LD L,nn", "CPL",
    "JR NC,nn", "LD SP,nnnn", "LDD (HL),A", "INC SP", "INC (HL)", "DEC (HL)", "LD (HL),nn", "SCF",
    "JR C,nn", "ADD HL,SP", "LDD A,(HL)", "DEC SP", "INC A", "DEC A", "LD A,nn", "CCF",
    "RET NZ", "POP BC", "JP NZ,nnnn", "JP nnnn", "CALL NZ,nnnn", "PUSH BC", "ADD A,nn", "RST 00",
    "RET Z", "RET", "JP Z,nnnn", "-CB", "CALL Z,nnnn", "CALL nnnn", "ADC A,nn", "RST 08",
    "RET NC", "POP DE", "JP NC,nnnn", "-", "CALL NC,nnnn", "PUSH DE", "SUB A,nn", "RST 10",
    "RET C", "RETI", "JP C,nnnn", "-", "CALL C,nnnn", "-", "SBC A,nn", "RST 18",
    "LD (FF00+nn),A", "POP HL", "LD (FF00+C),A", "-", "-", "PUSH HL", "AND A,nn", "RST 20",
    "ADD SP,nn", "JP HL", "LD (nnnn),A", "-", "-", "-", "XOR A,nn", "RST 28",
    "LD A,(FF00+nn)", "POP AF", "LD A,(FF00+C)", "DI", "-", "PUSH AF", "OR A,nn", "RST 30",
    "LD HL,SP+nn", "LD SP,HL", "LD A,(nnnn)", "EI", "-", "-", "CP A,nn", "RST 38",
};
// clang-format on

struct ttemplates {
    std::array<std::string, 256> t[3];
    ttemplates() {
        for (int i = 0; i < 256; ++i) {
            const int x = i >> 6, y = (i >> 3) & 7, z = i & 7;
            if (x == 1)
                t[0][i] = i == 0x76 ? "HALT" : std::string("LD ") + regname[y] + "," + regname[z];
            else if (x == 2)
                t[0][i] = std::string(aluname[y]) + " " + regname[z];
            else
                t[0][i] = mainrows[x == 0 ? i : i - 0x80];
            if (x == 0)
                t[1][i] = std::string(shiftname[y]) + " " + regname[z];
            else
                t[1][i] = std::string(x == 1   ? "BIT "
                                      : x == 2 ? "RES "
                                               : "SET ") +
                          char('0' + y) + "," + regname[z];
        }
        auto& alt = t[2];
        alt[0x22] = "LD (HLI),A", alt[0x2A] = "LD A,(HLI)", alt[0x32] = "LD (HLD),A",
        alt[0x3A] = "LD A,(HLD)";
        alt[0x3E] = "LD nn";
        for (int r = 0; r < 8; ++r) alt[0x78 + r] = std::string("LD ") + regname[r];
        for (int i = 0x80; i < 0xC0; ++i)
            alt[i] = std::string(aluname[(i >> 3) & 7]) + " A," + regname[i & 7];
        for (int k = 0; k < 8; ++k) alt[0xC6 + 8 * k] = std::string(aluname[k]) + " nn";
        alt[0xE0] = "LDH (nn),A", alt[0xE2] = "LDH (C),A", alt[0xE9] = "JP (HL)";
        alt[0xF0] = "LDH A,(nn)", alt[0xF2] = "LDH A,(C)", alt[0xF8] = "LD HL,(SP+nn)";
    }
};

const ttemplates& templates() {
    static const ttemplates t;
    return t;
}

// "LD (nnnn),A" -> "LD   (" and "),A": the mnemonic word, a blank, padded to five characters.
std::string formatword(const std::string& before) {
    const size_t blank = before.find(' ');
    std::string word = blank == std::string::npos ? before : before.substr(0, blank);
    std::string rest = blank == std::string::npos ? "" : before.substr(blank + 1);
    word += ' ';
    if (word.size() < 5) word.resize(5, ' ');
    return word + rest;
}

void replacebrackets(std::string& s) {
    for (char& c : s) c = c == '(' ? '[' : c == ')' ? ']' : c;
}

constexpr std::array<uint8_t, 256> makecycles() {
    // Rows 0x00-0x3F and 0xC0-0xFF; the register grid between is 1, or 2 with an (HL) operand.
    // clang-format off
    constexpr uint8_t low[64] = {
        1, 3, 2, 2, 1, 1, 2, 1, 5, 2, 2, 2, 1, 1, 2, 1, // 0x00
        1, 3, 2, 2, 1, 1, 2, 1, 3, 2, 2, 2, 1, 1, 2, 1, // 0x10
        2, 3, 2, 2, 1, 1, 2, 1, 2, 2, 2, 2, 1, 1, 2, 1, // 0x20
        2, 3, 2, 2, 3, 3, 3, 1, 2, 2, 2, 2, 1, 1, 2, 1, // 0x30
    };
    constexpr uint8_t high[64] = {
        2, 3, 3, 4, 3, 4, 2, 4, 2, 4, 3, 0, 3, 6, 2, 4, // 0xC0
        2, 3, 3, 0, 3, 4, 2, 4, 2, 4, 3, 0, 3, 0, 2, 4, // 0xD0
        3, 3, 2, 0, 0, 4, 2, 4, 4, 1, 4, 0, 0, 0, 2, 4, // 0xE0
        3, 3, 2, 1, 0, 4, 2, 4, 3, 2, 4, 1, 0, 0, 2, 4, // 0xF0
    };
    // clang-format on
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        if (i < 0x40)
            t[i] = low[i];
        else if (i >= 0xC0)
            t[i] = high[i - 0xC0];
        else
            t[i] = ((i & 7) == 6 || (i >= 0x70 && i < 0x78)) && i != 0x76 ? 2 : 1;
    }
    return t;
}

constexpr std::array<uint8_t, 256> makecbcycles() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = (i & 7) != 6 ? 2 : (i >> 6) == 1 ? 3 : 4;
    return t;
}

struct tionames {
    std::array<const char*, 128> name{};
    tionames() {
        name.fill("");
        // clang-format off
        const std::pair<int, const char*> named[] = {
            {0x00, "joypad"}, {0x01, "serial data"}, {0x02, "serial control"}, {0x04, "divider"},
            {0x05, "timer counter"}, {0x06, "timer modulo"}, {0x07, "timer ctrl"}, {0x0F, "int flag"},
            {0x10, "NR10"}, {0x11, "NR11"}, {0x12, "NR12"}, {0x13, "NR13"},
            {0x14, "NR14"}, {0x16, "NR21"}, {0x17, "NR22"}, {0x18, "NR23"},
            {0x19, "NR24"}, {0x1A, "NR30"}, {0x1B, "NR31"}, {0x1C, "NR32"},
            {0x1D, "NR33"}, {0x1E, "NR34"}, {0x20, "NR41"}, {0x21, "NR42"},
            {0x22, "NR43"}, {0x23, "NR44"}, {0x24, "NR50"}, {0x25, "NR51"},
            {0x26, "NR52"}, {0x40, "lcd ctrl"}, {0x41, "lcd stat"}, {0x42, "scroll Y"},
            {0x43, "scroll X"}, {0x44, "LY"}, {0x45, "LYC"}, {0x46, "OAM DMA"},
            {0x47, "bg pal"}, {0x48, "obj pal 0"}, {0x49, "obj pal 1"}, {0x4A, "win Y"},
            {0x4B, "win X"}, {0x4D, "speed switch"}, {0x4F, "vram bank"}, {0x50, "disable bootrom"},
            {0x51, "hdma src hi"}, {0x52, "hdma src low"}, {0x53, "hdma dest hi"}, {0x54, "hdma dest low"},
            {0x55, "hdma count"}, {0x56, "ir port"}, {0x68, "bg pal sel"}, {0x69, "bg pal data"},
            {0x6A, "obj pal sel"}, {0x6B, "obj pal data"}, {0x70, "wram bank"},
        };
        // clang-format on
        for (const auto& [offset, text] : named) name[size_t(offset)] = text;
        for (int i = 0x30; i < 0x40; ++i) name[size_t(i)] = "wave pattern";
    }
};

} // namespace

const std::array<uint8_t, 256> cycletable = makecycles();
const std::array<uint8_t, 256> cbcycletable = makecbcycles();

std::string_view mnemonic(int table, uint8_t opcode) { return templates().t[table][opcode]; }

tsyntax syntaxfromsetting(std::string_view setting) {
    const std::string head = lower(setting.substr(0, 3));
    return head == "rgb" ? tsyntax::rgbds : head == "wla" ? tsyntax::wladx : tsyntax::nocash;
}

std::string searchtext(std::string_view text, const tdisasmtables& tables) {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::string(text);
    const std::string word = lower(text.substr(0, blank + 1));
    const auto firstword = [&](const std::string& formatted) {
        return lower(formatted.substr(0, formatted.find(' ') + 1)) == word;
    };
    bool known = false;
    for (int i = 0; i < 256 && !known; ++i)
        known = firstword(tables.opprefix[i]) || firstword(tables.cbtext[i]);
    if (!known) return std::string(text);
    std::string padded(text.substr(0, blank + 1));
    padded.resize(std::max<size_t>(padded.size(), 5), ' ');
    return padded + std::string(trim(text.substr(blank + 1)));
}

bool isillegalopcode(uint8_t opcode) { return templates().t[0][opcode] == "-"; }

std::string_view ioregname(uint8_t offset) {
    static const tionames names;
    return offset < 0x80 ? names.name[offset] : "";
}

std::string_view iocomment(uint8_t offset) { return offset == 0xFF ? "int enable" : ioregname(offset); }

void tdisasmtables::build(const tdisasmoptions& o) {
    options = o;
    usebrackets = o.syntax == tsyntax::rgbds;
    rgbforms = o.syntax == tsyntax::rgbds;
    usedollar = o.syntax != tsyntax::nocash;
    wlaforms = o.syntax == tsyntax::wladx;
    const ttemplates& tp = templates();
    for (int i = 0; i < 256; ++i) {
        const bool alt =
            ((rgbforms || wlaforms) && (i == 0xE0 || i == 0xF0)) || (rgbforms && (i == 0xE9 || i == 0xF8));
        const std::string& t = alt ? tp.t[2][i] : tp.t[0][i];
        size_t at = t.find("nnnn");
        size_t len = 4;
        operandkind[i] = 3;
        if (at == std::string::npos) at = t.find("nn"), len = 2, operandkind[i] = 2;
        if (at == std::string::npos) at = t.size(), len = 0, operandkind[i] = 1;
        opprefix[i] = formatword(t.substr(0, at));
        opsuffix[i] = t.substr(at + len);
        cbtext[i] = formatword(tp.t[1][i]);

        const std::string& p = opprefix[i];
        branchkind[i] = p.starts_with("CALL ") || p.starts_with("JP ") || p.starts_with("JR ") ? branch_jump
                        : p.starts_with("RST ")                                                ? branch_rst
                        : p.starts_with("RET ")                                                ? branch_ret
                                                                                               : branch_none;
        if (usedollar) {
            if (branchkind[i] == branch_rst) opprefix[i].insert(opprefix[i].size() - 2, 1, '$');
            for (std::string* s : {&opprefix[i], &opsuffix[i]})
                if (const size_t f = s->find("(FF00+"); f != std::string::npos) s->insert(f + 1, 1, '$');
        }
        if (usebrackets) {
            replacebrackets(opprefix[i]);
            replacebrackets(opsuffix[i]);
            replacebrackets(cbtext[i]);
        }
        if (o.lowercase) {
            opprefix[i] = lower(opprefix[i]);
            opsuffix[i] = lower(opsuffix[i]);
            cbtext[i] = lower(cbtext[i]);
        }
    }
    branchkind[0xD9] = branch_ret;
    operandkind[0x10] = 2;
    operandkind[0xCB] = 2;
    static constexpr char digits[] = "0123456789ABCDEF", lowdigits[] = "0123456789abcdef";
    const char* d = o.hexlower ? lowdigits : digits;
    for (int i = 0; i < 256; ++i) hexbyte[i] = {d[i >> 4], d[i & 15]};
    hexprefix.assign(usedollar ? 1 : 0, '$');
    condmask.fill(0);
    for (int base : {0x20, 0xC0, 0xC2, 0xC4}) {
        condmask[base] = 0x81, condmask[base + 8] = 0x80, condmask[base + 0x10] = 0x11;
        condmask[base + 0x18] = 0x10;
    }
    rmwopcodes.fill(false);
    rmwopcodes[0x34] = rmwopcodes[0x35] = rmwopcodes[0xCB] = true;
    for (int i = 0; i < 256; ++i) cbrmwopcodes[i] = (i & 7) == 6 && (i < 0x40 || i >= 0x80);
    watchlength = operandkind;
    watchlength[0xE0] = watchlength[0xF0] = 1;
    watchlength[0xEA] = watchlength[0xFA] = 2;
}

} // namespace yub
