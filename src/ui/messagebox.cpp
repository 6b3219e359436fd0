#include "ui/messagebox.h"
#include "driver/windowif.h"
#include <QMessageBox>

namespace yub {

namespace {
tmessageboxhook& hook() {
    static tmessageboxhook h;
    return h;
}
} // namespace

tmessageboxhook setmessageboxhook(tmessageboxhook h) { return std::exchange(hook(), std::move(h)); }

int showmessagebox(QWidget* parent, const std::string& text, const std::string& caption, int buttons) {
    if (hook()) return hook()(text, caption, buttons);
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    if (buttons == mb_okcancel) set = QMessageBox::Ok | QMessageBox::Cancel;
    if (buttons == mb_yesnocancel) set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    // Load messages separate their lines with CR LF; the box wants plain line feeds.
    QString body = QString::fromStdString(text);
    body.replace("\r\n", "\n");
    const bool problem =
        caption.find("error") != std::string::npos || caption.find("failed") != std::string::npos;
    QMessageBox box(problem ? QMessageBox::Critical : QMessageBox::Warning, QString::fromStdString(caption),
                    body, set, parent);
    if (buttons == mb_ok) box.setIcon(problem ? QMessageBox::Critical : QMessageBox::Information);
    switch (box.exec()) {
        case QMessageBox::Yes: return id_yes;
        case QMessageBox::No: return id_no;
        case QMessageBox::Cancel: return id_cancel;
        default: return id_ok;
    }
}

} // namespace yub
