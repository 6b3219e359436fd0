#include "ui/debugger/formsgbpackets.h"
#include "debugger/textutil.h"
#include "video/sgb.h"
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace yub {

TFormsgbpackets::TFormsgbpackets(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("SGB packets");
    auto* layout = new QVBoxLayout(this);
    area = new QPlainTextEdit(this);
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A program that sends packets every frame would grow the window's memory without end.
    area->setMaximumBlockCount(100000);
    layout->addWidget(area, 1);
    clearbutton = new QPushButton("Clear", this);
    layout->addWidget(clearbutton);
    connect(clearbutton, &QPushButton::clicked, area, &QPlainTextEdit::clear);
    resize(620, 320);
}

void TFormsgbpackets::addline(const std::string& line) {
    area->appendPlainText(QString::fromStdString(line));
}

void TFormsgbpackets::addcommand(int packets, const uint8_t* data) {
    for (int p = 0; p < packets && p < 7; ++p) addline(sgbpacketline(data + 16 * p, p == 0));
}

void TFormsgbpackets::addlinkbyte(uint8_t sent, uint8_t received, bool internal) {
    addline("link: sent " + hexdigits(sent, 2) + " received " + hexdigits(received, 2) +
            (internal ? " (our clock)" : " (other clock)"));
}

QString TFormsgbpackets::text() const { return area->toPlainText(); }

} // namespace yub
