#include "ui/debugger/debugwidgets.h"
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace yub {

tsplitbar::tsplitbar(QWidget* parent) : QWidget(parent) { setCursor(Qt::SplitVCursor); }

void tsplitbar::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && moved)
        moved(mapToParent(event->position().toPoint()).y() - height() / 2);
}

void tsplitbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

tcpumetercontrol::tcpumetercontrol(QWidget* parent) : QWidget(parent) {}

void tcpumetercontrol::addvalue(double busy) {
    sum += std::clamp(busy, 0.0, 1.0);
    ++values;
}

void tcpumetercontrol::addtotals(double total, int64_t count) {
    if (count < lastcount) lastsum = 0, lastcount = 0; // the totals started over
    const int64_t n = count - lastcount;
    if (n > 0) {
        sum += std::clamp((total - lastsum) / double(n), 0.0, 1.0) * double(n);
        values += n;
    }
    lastsum = total, lastcount = count;
}

void tcpumetercontrol::present() {
    grey = values == 0;
    if (!grey) level = sum / double(values);
    sum = 0, values = 0;
    update();
}

void tcpumetercontrol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (grey) {
        p.fillRect(rect(), QColor(128, 128, 128));
        return;
    }
    const int lower = int(height() * level + 0.5);
    p.fillRect(QRect(0, 0, width(), height() - lower), fast ? QColor(96, 48, 0) : QColor(0, 96, 0));
    p.fillRect(QRect(0, height() - lower, width(), lower), fast ? QColor(255, 165, 0) : QColor(0, 255, 0));
}

} // namespace yub
