#include "ui/windowplace.h"
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdio>

namespace yub {

namespace {

class tplacekeeper : public QObject {
  public:
    tplacekeeper(QWidget& w, std::string& setting) : QObject(&w), window(w), setting(setting) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
            const QRect g = window.geometry();
            setting = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) +
                      "," + std::to_string(g.height());
        }
        return false;
    }

  private:
    QWidget& window;
    std::string& setting;
};

} // namespace

void keepwindowplace(QWidget& window, std::string& setting) {
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(setting.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) == 4 && w > 0 && h > 0 && w < 20000 &&
        h < 20000) {
        // Only where some screen still shows it (a monitor may have gone since).
        const QRect wanted(x, y, w, h);
        for (const QScreen* s : QGuiApplication::screens())
            if (s->availableGeometry().intersects(wanted)) {
                window.setGeometry(wanted);
                break;
            }
    }
    window.installEventFilter(new tplacekeeper(window, setting));
}

} // namespace yub
