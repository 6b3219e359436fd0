#include "ui/debugger/formdebugmessages.h"
#include "settings/settingsrecord.h"
#include "ui/debugger/scroller.h"
#include <QPlainTextEdit>

namespace yub {

TFormdebugmessages::TFormdebugmessages(std::vector<std::string>& kept, QWidget* parent)
    : tlogwindow("debug messages", parent), kept(kept) {
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void TFormdebugmessages::applyoptions(const tsettings& s) {
    area->setFont(debugfont(s));
    QPalette p = area->palette();
    p.setColor(QPalette::Base, colorref(s.DebugBgColor));
    p.setColor(QPalette::Text, colorref(s.DebugTextColor));
    area->setPalette(p);
}

void TFormdebugmessages::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (const std::string& m : kept) append(m);
    kept.clear();
}

} // namespace yub
