#include "ui/debugger/scrollerstack.h"
#include "debugger/debugedit.h"
#include "ui/debugger/formdebugger.h"

namespace yub {

tscrollerstack::tscrollerstack(TFormdebugger& form, QWidget* parent) : tscroller(form, parent, 12) {
    setlinecount(32768);
}

void tscrollerstack::gotoaddress(int address) {
    if (address < 0 || address > 0xFFFF) return;
    // An odd SP shows every word at odd addresses; the last line then holds 0xFFFF and 0x0000 of
    // the wrapped bus, which the reads below never go past.
    lowbit = address & 1;
    setcursorline((0xFFFF - address) / 2);
}

void tscrollerstack::refresh() {
    invalidatelines();
    gotoaddress(form.edit.gb.cpu.SP);
}

std::string tscrollerstack::linetext(int line, tviewattrs& attrs) {
    const uint16_t a = lineaddress(line);
    attrs.address = a;
    const int sp = form.edit.gb.cpu.SP;
    attrs.current = a == sp || a + 1 == sp || a == sp + 1;
    // A word that returns after a CALL or RST says where to; the cursor's whole story is in the
    // status bar.
    const auto word = uint16_t(form.edit.read(uint16_t(a + 1)) << 8 | form.edit.read(a));
    std::string text = stackline(form.listing, form.edit, a);
    if (a >= sp) {
        const std::string site = form.core().returnsite(word);
        if (!site.empty()) {
            // "<update": the routine the word returns into ("0002+update" names it last).
            const std::string near = form.core().symbols.symbolnear(form.viewbank(word), word);
            const size_t plus = near.find('+');
            text += " <" + (plus == std::string::npos ? std::string("ret") : near.substr(plus + 1, 16));
            if (line == cursorline() && hasFocus()) form.setstatus(QString::fromStdString(site));
        }
    }
    return text;
}

} // namespace yub
