#include "ui/debugger/formwatches.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace yub {

TFormwatches::TFormwatches(TFormdebugger& form) : QWidget(nullptr, Qt::Tool), form(form) {
    setWindowTitle("watches");
    setObjectName("Formwatches");
    grid = new QTableWidget(0, 2);
    grid->setObjectName("WatchTable");
    grid->setHorizontalHeaderLabels({"expression", "value"});
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 200);
    grid->verticalHeader()->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    resize(460, 260);
    connect(grid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (!filling) edited(row, column);
    });
    connect(&form, &TFormdebugger::updated, this, [this] {
        if (isVisible()) refresh();
    });
}

void TFormwatches::refresh() {
    const auto& items = form.core().watches.items();
    filling = true;
    grid->setRowCount(int(items.size()) + 1);
    for (int row = 0; row <= int(items.size()); ++row) {
        const QString text =
            row < int(items.size()) ? QString::fromStdString(items[size_t(row)].text) : QString();
        if (!grid->item(row, 0) || grid->item(row, 0)->text() != text)
            grid->setItem(row, 0, new QTableWidgetItem(text));
        if (!grid->item(row, 1)) {
            auto* value = new QTableWidgetItem;
            value->setFlags(value->flags() & ~Qt::ItemIsEditable);
            grid->setItem(row, 1, value);
        }
    }
    filling = false;
    refreshvalues();
}

void TFormwatches::refreshvalues() {
    tdebuggercore& core = form.core();
    const auto& items = core.watches.items();
    filling = true;
    for (int row = 0; row < int(items.size()) && row < grid->rowCount(); ++row) {
        const twatchvalue v = twatchlist::value(items[size_t(row)], core.context());
        QTableWidgetItem* cell = grid->item(row, 1);
        if (!cell) continue;
        const QString text = QString::fromStdString(v.text);
        if (cell->text() != text) cell->setText(text);
        cell->setForeground(v.error ? Qt::red : palette().color(QPalette::Text));
    }
    filling = false;
}

void TFormwatches::edited(int row, int column) {
    if (column != 0) return;
    twatchlist& watches = form.core().watches;
    const std::string text = grid->item(row, 0) ? grid->item(row, 0)->text().trimmed().toStdString() : "";
    if (row >= int(watches.items().size())) {
        if (!text.empty()) watches.add(text);
    } else if (text.empty()) {
        watches.remove(size_t(row));
    } else {
        watches.replace(size_t(row), text);
    }
    // Rebuilt after the edit has finished with its cell.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void TFormwatches::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

} // namespace yub
