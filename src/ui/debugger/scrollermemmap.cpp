#include "ui/debugger/scrollermemmap.h"
#include "cheats/cheatlist.h"
#include "debugger/debugedit.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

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
    const bool cursorhere = line == cursorline() && live();
    auto mark = [&](int col, const QColor& text, const QColor& back) {
        look.spans.push_back({hexcolumn + 3 * col, 2, text, back});
        look.spans.push_back({charcolumn + col, 1, text, back});
    };
    // Bytes held by enabled RAM cheats: the freeze colour on a darker shade of it, faded while the
    // cheats are switched off as a whole.
    const tcheatlist& cheats = form.loop.cheats();
    const QColor freeze = form.colors.freeze;
    QColor frozenback =
        QColor::fromRgb(int(std::lround(freeze.red() * 0.67)), int(std::lround(freeze.green() * 0.67)),
                        int(std::lround(freeze.blue() * 0.67)));
    if (cheats.allcheatsoff()) frozenback = mixcolors(frozenback, form.colors.background, 0.5);
    bool cursordone = false;
    if (!cheats.cheats().empty())
        for (int col = 0; col < 16; ++col)
            if (form.frozencheat(uint16_t(line * 16 + col))) {
                const bool atcursor = cursorhere && col == column;
                mark(col, freeze, atcursor ? form.colors.hilight : frozenback);
                cursordone |= atcursor;
            }
    if (cursorhere && !cursordone) mark(column, form.colors.hltext, form.colors.hilight);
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
