#include "ui/debugger/logwindow.h"
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace yub {

tlogwindow::tlogwindow(const QString& title, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    area = new QPlainTextEdit(this);
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A program that logs every frame would otherwise grow the window's memory without end.
    area->setMaximumBlockCount(100000);
    layout->addWidget(area, 1);
    clearbutton = new QPushButton("Clear", this);
    layout->addWidget(clearbutton);
    connect(clearbutton, &QPushButton::clicked, area, &QPlainTextEdit::clear);
    resize(560, 320);
}

void tlogwindow::addline(const std::string& line) {
    area->appendPlainText(QString::fromLatin1(line.data(), qsizetype(line.size())));
}

QString tlogwindow::text() const { return area->toPlainText(); }

} // namespace yub
