#include "ui/debugger/scrollermemmap.h"
#include "debugger/debugedit.h"
#include "debugger/textutil.h"
#include "ui/debugger/formdebugger.h"
#include <QKeyEvent>
#include <algorithm>

namespace yub {

namespace {
constexpr int hexcolumn = 11, charcolumn = 60;
}

tscrollermemmap::tscrollermemmap(TFormdebugger& form, QWidget* parent) : tscroller(form, parent, 12) {
    setlinecount(4096);
}

void tscrollermemmap::gotoaddress(int address) {
    if (address < 0 || address > 0xFFFF) return;
    column = address & 15;
    setcursorline(address >> 4);
}

std::string tscrollermemmap::linetext(int line, tviewattrs& attrs) {
    attrs.address = line * 16;
    if (line == cursorline() && hasFocus()) {
        const auto a = uint16_t(cursoraddress());
        form.setstatus(QString::fromStdString(hexdigits(a, 4) + "   " +
                                              form.core().symbols.symbolnear(form.viewbank(a), a)));
    }
    return memoryline(form.listing, form.edit, line, form.printable);
}

tlinelook tscrollermemmap::lookof(int line) {
    tlinelook look = tscroller::lookof(line);
    if (line == cursorline() && live()) {
        const tlinespan hex{hexcolumn + 3 * column, 2, form.colors.hltext, form.colors.hilight};
        const tlinespan chars{charcolumn + column, 1, form.colors.hltext, form.colors.hilight};
        look.spans = {hex, chars};
    }
    return look;
}

bool tscrollermemmap::keydown(QKeyEvent* e) {
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) return false;
    const int a = cursoraddress();
    if (e->key() == Qt::Key_Left) {
        gotoaddress(std::max(0, a - 1));
        return true;
    }
    if (e->key() == Qt::Key_Right) {
        gotoaddress(std::min(0xFFFF, a + 1));
        return true;
    }
    return false;
}

void tscrollermemmap::keypress(const QString& text) {
    const QChar c = text[0];
    if (c == '/')
        form.cmdsearch();
    else if (c == '"' || c == '.' || (c.unicode() < 128 && c.isLetterOrNumber()))
        form.cmdmodify(this, text.toStdString());
}

void tscrollermemmap::clickat(QPoint p) {
    const int w = charwidth();
    const int character = (p.x() - margin()) / w;
    if (character >= charcolumn && character < charcolumn + 16)
        column = character - charcolumn;
    else
        column = std::clamp(((p.x() - margin() - w / 2) / w - 10) / 3, 0, 15);
}

} // namespace yub
