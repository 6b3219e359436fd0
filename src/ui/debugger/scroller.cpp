#include "ui/debugger/scroller.h"
#include "settings/settingsrecord.h"
#include "ui/debugger/formdebugger.h"
#include <QFontDatabase>
#include <cmath>

namespace yub {

QColor colorref(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QColor mixcolors(const QColor& a, const QColor& b, double share) {
    auto m = [share](int x, int y) { return int(std::lround(x * (1 - share) + y * share)); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

tlinecolors linecolors(const tdebugcolors& c, const tviewattrs& a, bool cursor, bool hidden) {
    if (a.breakpoint && !a.disabled) return {c.breakpoint, c.hltext};
    if (a.current) return {c.current, c.hltext};
    if (cursor) return {c.hilight, c.hltext};
    if (a.breakpoint) return {mixcolors(c.background, c.breakpoint, 0.5), c.hltext};
    const QColor text = hidden ? c.hidden : c.text;
    if (a.profiled) return {mixcolors(c.background, c.current, 0.25), text};
    return {c.background, text};
}

tscroller::tscroller(TFormdebugger& form, QWidget* parent, int margin)
    : tscrollerbase(parent, margin), form(form) {
    live = [&form] { return form.viewslive(); };
}

QString tscroller::shownline(int line) {
    tviewattrs attrs;
    return QString::fromLatin1(linetext(line, attrs));
}

tlinelook tscroller::lookof(int line) {
    tviewattrs attrs;
    tlinelook look;
    look.text = QString::fromLatin1(linetext(line, attrs));
    const bool cursor = line == cursorline() && cursorshown();
    const bool hidden = attrs.address >= 0 && form.edit.hidden(uint16_t(attrs.address));
    const tlinecolors colors = linecolors(form.colors, attrs, cursor, hidden);
    look.background = colors.background;
    look.foreground = colors.foreground;
    look.marginfill = marginfill.isValid() ? marginfill : form.colors.background;
    if (line == cursorline() && live()) {
        look.cursorframe = true;
        look.framecolor = form.colors.hilight;
    }
    if (attrs.breakpoint) look.icons.push_back("BREAKPOINT");
    if (attrs.current) look.icons.push_back("CURRENT");
    if (attrs.bookmark >= 0) look.icons.push_back(QString("BM%1").arg(attrs.bookmark));
    return look;
}

QFont debugfont(const tsettings& s) {
    const QStringList families = QFontDatabase::families();
    auto installed = [&](const QString& name) {
        for (const QString& f : families)
            if (f.compare(name, Qt::CaseInsensitive) == 0) return f;
        return QString();
    };
    QString family = installed(QString::fromStdString(s.DebugFont));
    if (family.isEmpty()) family = installed("courier new");
    if (family.isEmpty()) family = installed("courier");
    QFont f = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(std::clamp(s.DebugFontSize, 4, 72));
    return f;
}

} // namespace yub
