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
    return stackline(form.listing, form.edit, a);
}

} // namespace yub
