#include "ui/debugger/scrollerregs.h"
#include "debugger/debugedit.h"
#include "ui/debugger/formdebugger.h"

namespace yub {

tscrollerregs::tscrollerregs(TFormdebugger& form, QWidget* parent) : tscroller(form, parent, 8) {
    setlinecount(8);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

std::string tscrollerregs::linetext(int line, tviewattrs&) {
    return registerlines(form.edit.gb, form.currentpc, form.lowercasehex())[size_t(line)];
}

} // namespace yub
