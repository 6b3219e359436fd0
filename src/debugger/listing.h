// The code view's listing of the whole address space: how it is cut into lines (instructions, data,
// header text, debug messages) and the text of each line with its comments and the cursor line's
// operand hint.
#pragma once
#include "debugger/disasmtables.h"
#include "debugger/expression.h"
#include "debugger/machineview.h"
#include "debugger/symbols.h"
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace yub {

enum tlinekind : uint8_t { line_data = 1, line_code = 2, line_text = 3, line_message = 4 };

struct tline {
    uint16_t address = 0;
    uint8_t kind = line_data;
    uint8_t length = 1; // 1 to 130
};

// What the code view and the debugger window decide about the listing.
struct tlistingstate {
    bool showsymbols = true;   // symbols (when loaded) instead of the byte column
    bool forceascode = false;  // the "force code view" menu item
    bool msgdisasm = true;     // "DebugMsgDisasm"
    bool srcbreak = false;     // "DebugSrcBrk"
    bool countedclocks = true; // "DebugCountedClocks"
    bool filemode = false;     // writing a listing to a file: no comments, no marks
    bool hasfocus = true;      // the code view has the focus (the status text is wanted)
    int cursorline = -1;
    int topline = 0;
    int visiblelines = 0;
};

// Display facts of a line beyond its text.
struct tlineattributes {
    uint16_t address = 0;
    bool current = false;    // holds the current instruction, in the bank that is mapped
    bool breakpoint = false; // a source code breakpoint (ld b,b) with "DebugSrcBrk"
};

class tlisting {
  public:
    tlisting(tmachineview& view, const tdisasmtables& tables, const tsymboltable* symbols = nullptr);

    // The bank the views show for an address; the machine's mapped bank unless the window says
    // otherwise.
    std::function<int(uint16_t)> viewbank;
    tlistingstate state;

    // Set while the cursor line's text is built.
    int cursortarget = -1;
    bool targetiscode = false;
    std::string status; // the status bar text for the cursor line, empty for none

    int buildlines();
    int linecount() const { return int(lines.size()); }
    const tline& line(int index) const { return lines[size_t(index)]; }
    int lineof(uint16_t address) const { return lineindex[address]; }

    std::string linetext(int index, tlineattributes* attributes = nullptr);
    std::string addresslabel(uint16_t address) const;
    int linecycles(int index) const;
    std::string addresstext(uint16_t value) const;
    std::string globalscope(int bank, uint16_t address);
    // The name as shown on the line at address: "Global.local" as ".local" inside Global's range.
    std::string shortlabel(std::string_view name, uint16_t address);

    tevalcontext context() { return {view, symbols}; }
    const tsymboltable* symboltable() const { return symbols; }
    const tdisasmtables& disasm() const { return tables; }

  private:
    void addline(uint16_t address, uint8_t kind, int length);
    void codeupto(uint32_t end);
    void codelines(uint32_t end);
    void dataupto(uint32_t end, uint8_t kind, int per);
    // Symbols are shown while switched on and loaded: without any the listing keeps its bytes.
    bool showingsymbols() const { return state.showsymbols && symbolsloaded(); }
    std::string headercomment(uint16_t address, const uint8_t* bytes) const;
    std::string codebody(const tline& l, const uint8_t* b, std::string& comment);
    void cursorhint(const tline& l, const uint8_t* b, const std::string& body);
    bool symbolsloaded() const { return symbols && symbols->loaded(); }

    tmachineview& view;
    const tdisasmtables& tables;
    const tsymboltable* symbols;
    std::vector<tline> lines;
    std::array<int32_t, 0x10000> lineindex{};
    uint32_t position = 0;

    struct tscope {
        int bank = 0;
        uint32_t start = 1, end = 0; // an empty range until filled
        std::string name;
    };
    std::array<tscope, 8> scopes;
    size_t nextscope = 0;
    uint32_t scopegeneration = ~0u;
};

} // namespace yub
