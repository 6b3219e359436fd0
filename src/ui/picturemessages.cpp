#include "ui/picturemessages.h"
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace yub {

tpicturemessages::tpicturemessages(QWidget* a)
    : QObject(a), area(a), shown(new QLabel(a)), mark(new QLabel(a)), expiry(new QTimer(this)) {
    shown->setObjectName("PictureNotice");
    mark->setObjectName("PictureIndicator");
    for (QLabel* l : {shown, mark}) {
        style(l);
        l->hide();
    }
    expiry->setSingleShot(true);
    expiry->setInterval(2000);
    connect(expiry, &QTimer::timeout, shown, &QWidget::hide);
    area->installEventFilter(this);
}

void tpicturemessages::style(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet("QLabel { background: rgba(0, 0, 0, 170); color: white; padding: 2px 6px; "
                         "border-radius: 3px; }");
}

void tpicturemessages::notice(const std::string& text) {
    shown->setText(QString::fromStdString(text));
    place();
    shown->show();
    shown->raise();
    expiry->start();
}

void tpicturemessages::indicator(const std::string& text) {
    mark->setText(QString::fromStdString(text));
    mark->setVisible(!text.empty());
    place();
    mark->raise();
}

void tpicturemessages::place() {
    // A line of text about a twentieth of the picture's height, never unreadably small.
    QFont f = area->font();
    f.setPixelSize(std::clamp(area->height() / 22, 11, 28));
    const int margin = std::max(4, area->height() / 60);
    for (QLabel* l : {shown, mark}) {
        l->setFont(f);
        l->adjustSize();
    }
    shown->move(margin, area->height() - shown->height() - margin);
    mark->move(area->width() - mark->width() - margin, margin);
}

bool tpicturemessages::ismessage(const QWidget* w) const { return w == shown || w == mark; }

bool tpicturemessages::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area && event->type() == QEvent::Resize) place();
    return QObject::eventFilter(watched, event);
}

} // namespace yub
