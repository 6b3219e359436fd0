#include "ui/debugger/formdebugmessages.h"
#include "state/settingsrecord.h"
#include "ui/debugger/scroller.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace yub {

TFormdebugmessages::TFormdebugmessages(std::vector<std::string>& kept, QWidget* parent)
    : QWidget(parent, Qt::Window), kept(kept) {
    setWindowTitle("debug messages");
    auto* layout = new QVBoxLayout(this);
    area = new QPlainTextEdit(this);
    area->setReadOnly(true);
    // A program that prints every frame would otherwise grow the window's memory without end.
    area->setMaximumBlockCount(100000);
    layout->addWidget(area, 1);
    clearbutton = new QPushButton("Clear", this);
    layout->addWidget(clearbutton);
    connect(clearbutton, &QPushButton::clicked, area, &QPlainTextEdit::clear);
    resize(480, 300);
}

void TFormdebugmessages::append(const std::string& message) {
    area->appendPlainText(QString::fromLatin1(message.data(), qsizetype(message.size())));
}

QString TFormdebugmessages::text() const { return area->toPlainText(); }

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
