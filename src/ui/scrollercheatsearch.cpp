#include "ui/scrollercheatsearch.h"
#include "cheats/cheatsearch.h"
#include "debugger/textutil.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace yub {

namespace {
// The widest entry sets the column width.
const QString sampleentry = "0:A000=12 ";
} // namespace

tscrollercheatsearch::tscrollercheatsearch(const tcheatsearch& search, QWidget* parent)
    : QAbstractScrollArea(parent), search(search) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // The viewport's menu events reach the area, their positions in the viewport's terms.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void tscrollercheatsearch::setlook(const QFont& f, int lh, QColor bg, QColor text, QColor hl, QColor hlt) {
    setFont(f);
    viewport()->setFont(f);
    height = std::max(1, lh);
    background = bg, textcolor = text, hilight = hl, hltext = hlt;
    relayout();
}

int tscrollercheatsearch::entrywidth() const {
    return std::max(1, QFontMetrics(font()).horizontalAdvance(sampleentry));
}

int tscrollercheatsearch::linecount() const {
    const auto count = int64_t(search.candidates().size());
    return int((count + entries - 1) / entries);
}

void tscrollercheatsearch::relayout() {
    // A view narrower than one entry still shows one per line rather than dividing by zero.
    entries = std::max(1, viewport()->width() / entrywidth());
    const int lines = linecount();
    const int visible = std::max(1, viewport()->height() / height);
    verticalScrollBar()->setRange(0, std::max(0, lines - visible));
    verticalScrollBar()->setPageStep(visible);
    cursor = lines == 0 ? -1 : std::clamp(cursor, 0, lines - 1);
    viewport()->update();
}

QString tscrollercheatsearch::entrytext(uint32_t index) const {
    return QString::fromStdString(search.addresstext(index) + "=" + hexdigits(search.snapshotbyte(index), 2) +
                                  " ");
}

QString tscrollercheatsearch::linetext(int line) const {
    QString text;
    const auto& list = search.candidates();
    for (int64_t i = int64_t(line) * entries; i < int64_t(line + 1) * entries && i < int64_t(list.size());
         ++i)
        text += entrytext(list[size_t(i)]);
    return text;
}

void tscrollercheatsearch::setcursorline(int line) {
    const int lines = linecount();
    cursor = lines == 0 ? -1 : std::clamp(line, 0, lines - 1);
    viewport()->update();
}

int64_t tscrollercheatsearch::pressedposition() const {
    if (cursor < 0) return -1;
    const int column = pressx / entrywidth();
    if (pressx < 0 || column >= entries) return -1;
    const int64_t position = int64_t(cursor) * entries + column;
    return position < int64_t(search.candidates().size()) ? position : -1;
}

void tscrollercheatsearch::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), background);
    const int top = verticalScrollBar()->value();
    const QFontMetrics fm(font());
    for (int line = top, y = 0; line < linecount() && y < viewport()->height(); ++line, y += height) {
        const bool current = line == cursor;
        if (current) p.fillRect(QRect(0, y, viewport()->width(), height), hilight);
        p.setPen(current ? hltext : textcolor);
        // Centred in the line, which the debugger's dense spacing makes shorter than the font.
        p.drawText(0, y + (height + fm.ascent() - fm.descent()) / 2, linetext(line));
    }
}

void tscrollercheatsearch::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void tscrollercheatsearch::mousePressEvent(QMouseEvent* event) {
    pressx = int(event->position().x());
    setcursorline(verticalScrollBar()->value() + int(event->position().y()) / height);
    QAbstractScrollArea::mousePressEvent(event);
}

void tscrollercheatsearch::keyPressEvent(QKeyEvent* event) {
    const int page = std::max(1, viewport()->height() / height);
    switch (event->key()) {
        case Qt::Key_Up: setcursorline(cursor - 1); break;
        case Qt::Key_Down: setcursorline(cursor + 1); break;
        case Qt::Key_PageUp: setcursorline(cursor - page); break;
        case Qt::Key_PageDown: setcursorline(cursor + page); break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // The cursor stays in sight.
    QScrollBar* bar = verticalScrollBar();
    if (cursor < bar->value()) bar->setValue(cursor);
    if (cursor >= bar->value() + page) bar->setValue(cursor - page + 1);
}

} // namespace yub
