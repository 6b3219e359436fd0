#include "ui/gfxwrapqtbase.h"
#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace yub {

tgfxwrapqtbase::~tgfxwrapqtbase() { delete screen.data(); }

void tgfxwrapqtbase::setscreensize(int32_t w, int32_t h) {
    if (surface) throw tgfxerror(classname() + ".setscreensize: calling setscreensize inside frame");
    width = w, height = h;
    if (screen) {
        resized();
        changed = 1;
    }
}

void tgfxwrapqtbase::attach(QWidget* widget) {
    delete screen.data();
    screen = widget;
    if (!host) {
        // No window to live in: the output makes its own, sized to its surface.
        widget->resize(width, height);
        widget->show();
        return;
    }
    if (!host->layout()) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    widget->setParent(host);
    // Keys belong to the main window, which maps them onto the joypads.
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    host->layout()->addWidget(widget);
    widget->show();
}

QRect picturerect(const QSize& area, int width, int height, bool integer) {
    if (width <= 0 || height <= 0 || area.isEmpty()) return QRect(QPoint(0, 0), area);
    QSize size(width, height);
    const int n = std::min(area.width() / width, area.height() / height);
    if (integer && n >= 1)
        size *= n;
    else
        size.scale(area, Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

} // namespace yub
