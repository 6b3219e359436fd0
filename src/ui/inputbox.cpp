#include "ui/inputbox.h"
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace yub {

namespace {
tinputboxhook& hook() {
    static tinputboxhook h;
    return h;
}

// Enter answers the box; Shift+Enter is a line break inside the text.
class tmultilineedit : public QPlainTextEdit {
  public:
    tmultilineedit(QDialog* dialog) : QPlainTextEdit(dialog), dialog(dialog) {}

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            !(e->modifiers() & Qt::ShiftModifier)) {
            dialog->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

  private:
    QDialog* dialog;
};
} // namespace

tinputboxhook setinputboxhook(tinputboxhook h) { return std::exchange(hook(), std::move(h)); }

std::optional<std::string> inputbox(QWidget* parent, const std::string& caption, const std::string& prompt,
                                    const std::string& proposed, bool multiline) {
    if (hook()) return hook()(caption, prompt, proposed);
    if (!multiline) {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(parent, QString::fromStdString(caption), QString::fromStdString(prompt),
                                  QLineEdit::Normal, QString::fromStdString(proposed), &ok);
        if (!ok) return std::nullopt;
        return answer.toStdString();
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(caption));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QString::fromStdString(prompt), &dialog));
    auto* edit = new tmultilineedit(&dialog);
    edit->setPlainText(QString::fromStdString(proposed));
    edit->moveCursor(QTextCursor::End);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return edit->toPlainText().toStdString();
}

} // namespace yub
