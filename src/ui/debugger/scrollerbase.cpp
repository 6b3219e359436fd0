#include "ui/debugger/scrollerbase.h"
#include "ui/guard.h"
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace yub {

namespace {

// No look hashes to this: a row marked with it is always drawn.
constexpr uint64_t invalidline = 0;

void mix(uint64_t& h, uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// The margin icons; their look is ours to choose.
void drawicon(QPainter& p, const QString& name, int x, int y, int h) {
    const int size = std::min(9, h - 2);
    const int top = y + (h - size) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (name == "BREAKPOINT") {
        p.setPen(QColor(0x80, 0, 0));
        p.setBrush(QColor(0xE0, 0x20, 0x20));
        p.drawEllipse(QRect(x, top, size, size));
    } else if (name == "CURRENT") {
        QPainterPath arrow;
        arrow.moveTo(x, top);
        arrow.lineTo(x + size, top + size / 2.0);
        arrow.lineTo(x, top + size);
        arrow.closeSubpath();
        p.fillPath(arrow, QColor(0x20, 0x40, 0xE0));
    } else if (name.startsWith("BM")) {
        p.setPen(Qt::black);
        p.setBrush(QColor(0x40, 0xC0, 0x40));
        p.drawRect(QRect(x, top, size, size));
        QFont f = p.font();
        f.setPixelSize(std::max(6, size - 1));
        p.setFont(f);
        p.drawText(QRect(x, top, size + 1, size + 1), Qt::AlignCenter, name.mid(2));
    }
    p.restore();
}

} // namespace

uint64_t tlinelook::checksum() const {
    uint64_t h = 0x84222325CBF29CE4ull;
    for (QChar c : text) mix(h, c.unicode());
    mix(h, foreground.rgba());
    mix(h, background.rgba());
    mix(h, marginfill.rgba());
    mix(h, cursorframe ? framecolor.rgba() | (uint64_t(1) << 40) : 0);
    for (const QString& i : icons)
        for (QChar c : i) mix(h, c.unicode() + (uint64_t(1) << 33));
    for (const tlinespan& s : spans) {
        mix(h, uint64_t(s.start) << 32 | uint32_t(s.length));
        mix(h, s.foreground.rgba());
        mix(h, s.background.rgba());
    }
    return h == invalidline ? 1 : h;
}

tscrollerbase::tscrollerbase(QWidget* parent, int margin) : QAbstractScrollArea(parent), margin_(margin) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setviewfont(font(), QFontMetrics(font()).height());
}

void tscrollerbase::setviewfont(const QFont& f, int height) {
    setFont(f);
    viewport()->setFont(f);
    const QFontMetrics m(f);
    lineheight_ = std::max(4, height);
    charwidth_ = std::max(1, m.horizontalAdvance('0'));
    ascent = m.ascent() - (m.height() - lineheight_) / 2;
    makecache();
    updatescrollbar();
}

void tscrollerbase::setmargin(int pixels) {
    margin_ = pixels;
    invalidatelines();
}

int tscrollerbase::visiblelines() const { return std::max(1, viewport()->height() / lineheight_); }

void tscrollerbase::setlinecount(int lines) {
    count = std::max(0, lines);
    cursor = std::clamp(cursor, 0, std::max(0, count - 1));
    updatescrollbar();
}

void tscrollerbase::updatescrollbar() {
    settingscroll = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, count - visiblelines()));
    bar->setPageStep(visiblelines());
    bar->setSingleStep(1);
    top = std::clamp(top, 0, bar->maximum());
    bar->setValue(top);
    settingscroll = false;
}

void tscrollerbase::settopline(int line) {
    verticalScrollBar()->setValue(std::clamp(line, 0, std::max(0, count - visiblelines())));
    top = verticalScrollBar()->value();
}

void tscrollerbase::setcursorline(int line) {
    if (count == 0) return;
    cursor = std::clamp(line, 0, count - 1);
    const int v = visiblelines();
    if (cursor < top)
        settopline(cursor);
    else if (cursor >= top + v)
        settopline(cursor - v + 1);
    redraw();
    emit cursormoved();
}

void tscrollerbase::makecache() {
    const qreal ratio = devicePixelRatioF();
    const QSize size = viewport()->size() * ratio;
    if (size.isEmpty()) {
        cache = QImage();
        checksums.clear();
        return;
    }
    cache = QImage(size, QImage::Format_RGB32);
    cache.setDevicePixelRatio(ratio);
    cache.fill(palette().color(QPalette::Base));
    checksums.assign(size_t(visiblelines() + 1), invalidline);
}

void tscrollerbase::invalidatelines() {
    std::fill(checksums.begin(), checksums.end(), invalidline);
    viewport()->update();
}

void tscrollerbase::drawline(int row, const tlinelook& look) {
    QPainter p(&cache);
    p.setFont(font());
    const int y = row * lineheight_;
    const int width = viewport()->width();
    p.fillRect(QRect(0, y, margin_, lineheight_), look.marginfill);
    p.fillRect(QRect(margin_, y, width - margin_, lineheight_), look.background);
    if (look.cursorframe) {
        p.fillRect(QRect(0, y, width, 1), look.framecolor);
        p.fillRect(QRect(0, y + lineheight_ - 1, width, 1), look.framecolor);
    }
    int x = 1;
    for (const QString& icon : look.icons) {
        drawicon(p, icon, x, y, lineheight_);
        x += 10;
    }
    p.setPen(look.foreground);
    p.drawText(margin_, y + ascent, look.text);
    // Where the text before a span ends, measured as it was drawn: a font's advance is rarely a
    // whole number of pixels, so columns times the rounded width drift off by the line's end.
    const QFontMetricsF metrics(font());
    for (const tlinespan& s : look.spans) {
        const int left = margin_ + int(std::lround(metrics.horizontalAdvance(look.text.left(s.start))));
        const int right =
            margin_ + int(std::lround(metrics.horizontalAdvance(look.text.left(s.start + s.length))));
        const QRect r(left, y, right - left, lineheight_);
        p.fillRect(r, s.background);
        p.setPen(s.foreground);
        p.drawText(r.x(), y + ascent, look.text.mid(s.start, s.length));
    }
    ++drawn;
}

void tscrollerbase::redraw() {
    if (cache.isNull()) return;
    const int rows = int(checksums.size());
    for (int row = 0; row < rows; ++row) {
        const int line = top + row;
        tlinelook look;
        if (line < count) {
            look = lookof(line);
        } else {
            look.background = look.marginfill = palette().color(QPalette::Base);
        }
        const uint64_t sum = look.checksum();
        if (checksums[size_t(row)] == sum) continue;
        checksums[size_t(row)] = sum;
        drawline(row, look);
        viewport()->update(QRect(0, row * lineheight_, viewport()->width(), lineheight_));
    }
}

void tscrollerbase::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    // No box from inside a paint: the lines that could not be drawn stay as they were.
    try {
        redraw();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yub: drawing a view failed: %s\n", e.what());
    }
    if (!cache.isNull()) p.drawImage(0, 0, cache);
}

void tscrollerbase::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    makecache();
    updatescrollbar();
}

void tscrollerbase::scrollContentsBy(int, int) {
    if (settingscroll) return;
    const int newtop = verticalScrollBar()->value();
    const int delta = newtop - top;
    top = newtop;
    const int rows = int(checksums.size());
    if (delta == 0 || cache.isNull()) return;
    if (std::abs(delta) >= rows) {
        invalidatelines();
    } else {
        // Move the lines still in view with their pictures: only the lines that came in are drawn.
        const int shift = -delta * lineheight_;
        const QImage before = cache.copy();
        QPainter p(&cache);
        p.drawImage(0, shift, before);
        p.end();
        if (delta > 0) {
            std::move(checksums.begin() + delta, checksums.end(), checksums.begin());
            std::fill(checksums.end() - delta, checksums.end(), invalidline);
        } else {
            std::move_backward(checksums.begin(), checksums.end() + delta, checksums.end());
            std::fill(checksums.begin(), checksums.begin() - delta, invalidline);
        }
    }
    redraw();
    viewport()->update();
}

void tscrollerbase::keyPressEvent(QKeyEvent* event) {
    guarded(this, [&] { handlekey(event); });
}

void tscrollerbase::handlekey(QKeyEvent* event) {
    if (!live()) {
        event->ignore(); // the window passes it on to the game
        return;
    }
    if (keydown(event)) return;
    const int v = visiblelines();
    switch (event->key()) {
        case Qt::Key_Up: setcursorline(cursor - 1); break;
        case Qt::Key_Down: setcursorline(cursor + 1); break;
        case Qt::Key_PageUp:
            settopline(top - v);
            setcursorline(cursor - v);
            break;
        case Qt::Key_PageDown:
            settopline(top + v);
            setcursorline(cursor + v);
            break;
        case Qt::Key_Home: setcursorline(homeline()); break;
        case Qt::Key_End: setcursorline(count - 1); break;
        default:
            // The keypad's "*" is the window's reset key, not a typed character.
            if (event->key() == Qt::Key_Asterisk && (event->modifiers() & Qt::KeypadModifier)) {
                event->ignore();
                return;
            }
            if (!event->text().isEmpty() && event->text()[0].isPrint() &&
                !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                keypress(event->text());
                return;
            }
            event->ignore();
    }
}

void tscrollerbase::mousePressEvent(QMouseEvent* event) {
    guarded(this, [&] { handleclick(event); });
}

void tscrollerbase::handleclick(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (!live()) return;
    const int line = top + int(event->position().y()) / lineheight_;
    if (line < count) {
        cursor = line;
        clickat(event->position().toPoint());
        redraw();
        emit cursormoved();
    }
}

void tscrollerbase::mouseDoubleClickEvent(QMouseEvent* event) {
    guarded(this, [&] {
        handleclick(event);
        if (live()) emit doubleclicked();
    });
}

void tscrollerbase::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    redraw();
}

void tscrollerbase::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    redraw();
}

} // namespace yub
