#include "ui/debugger/breakpointwindow.h"
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace yub {

tbreakpointwindow::tbreakpointwindow(const QString& title, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    // The lines are columns of padded text: a fixed-pitch font keeps them aligned.
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(list_, 1);
    fields_ = new QVBoxLayout;
    layout->addLayout(fields_);
    auto* row = new QHBoxLayout;
    for (const char* text : {"Add", "Replace", "Delete", "Enable", "Disable"}) {
        auto* b = new QPushButton(text, this);
        row->addWidget(b);
        buttons_.push_back(b);
    }
    layout->addLayout(row);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0) fillfields(r);
    });
    connect(button("Add"), &QPushButton::clicked, this, [this] {
        if (addfromfields()) afterchange(0);
    });
    connect(button("Replace"), &QPushButton::clicked, this, [this] {
        const int r = selectedentry();
        if (r < 0) return;
        // Only a valid new entry replaces the old one, so a typing error loses nothing.
        if (!addfromfields()) return;
        remove(r); // row r of the lines before the addition: still the old entry
        afterchange(0);
    });
    connect(button("Delete"), &QPushButton::clicked, this, [this] {
        const int r = selectedentry();
        if (r < 0) return;
        remove(r);
        afterchange(r);
    });
    for (const bool disable : {false, true})
        connect(button(disable ? "Disable" : "Enable"), &QPushButton::clicked, this, [this, disable] {
            const int r = selectedentry();
            if (r < 0) return;
            setdisabled(r, disable);
            afterchange(r);
        });
    resize(520, 360);
}

QPushButton* tbreakpointwindow::button(const QString& text) const {
    for (QPushButton* b : buttons_)
        if (b->text() == text) return b;
    return nullptr;
}

int tbreakpointwindow::selected() const {
    const int r = list_->currentRow();
    return r >= 0 && r < list_->count() && list_->item(r)->isSelected() ? r : -1;
}

int tbreakpointwindow::selectedentry() {
    const int r = selected();
    if (r < 0) return -1;
    // The core changes its lists behind the window (a ROM load, a stop ending temporary entries):
    // act only on the entry the selected line still shows.
    const std::vector<std::string> now = lines();
    if (size_t(r) < now.size() && QString::fromStdString(now[size_t(r)]) == list_->item(r)->text()) return r;
    afterchange(-1);
    return -1;
}

void tbreakpointwindow::refresh() { afterchange(selected()); }

void tbreakpointwindow::afterchange(int select) {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const std::string& line : lines()) list_->addItem(QString::fromStdString(line));
    if (select >= list_->count()) select = list_->count() - 1;
    if (select >= 0) selectrow(select);
    if (changed) changed();
}

void tbreakpointwindow::selectrow(int row) {
    list_->setCurrentRow(row);
    list_->item(row)->setSelected(true);
}

void tbreakpointwindow::keyPressEvent(QKeyEvent* event) {
    // The edit fields take their own Delete key; one that comes here came from the list.
    if (event->key() == Qt::Key_Delete) {
        button("Delete")->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace yub
