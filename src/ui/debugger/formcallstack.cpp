/*
 * Lists the core's backtrace as rows of text and lets a double click take the code view to a row's
 * address. refresh() rebuilds the rows when the window is shown and on the debugger window's
 * updated signal, and stores bank and address in the row's item data for the double click to
 * unpack. Showing and hiding the window switch the core's call tracking on and off.
 */
#include "ui/debugger/formcallstack.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/scrollerasm.h"
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace yub {

TFormcallstack::TFormcallstack(TFormdebugger& form) : QWidget(nullptr, Qt::Tool), form(form) {
    setWindowTitle("call stack");
    setObjectName("Formcallstack");
    lines = new QListWidget;
    lines->setObjectName("CallStackList");
    note = new QLabel;
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lines);
    layout->addWidget(note);
    resize(460, 240);
    connect(lines, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int place = item->data(Qt::UserRole).toInt();
        this->form.setviewbank(uint16_t(place & 0xFFFF), (place >> 16) - 1);
        this->form.codeview()->gotoaddress(place & 0xFFFF);
    });
    // A hidden window skips the work; showEvent() refreshes when it opens again.
    connect(&form, &TFormdebugger::updated, this, [this] {
        if (isVisible()) refresh();
    });
}

void TFormcallstack::refresh() {
    tdebuggercore& core = form.core();
    const std::vector<std::string> text = core.backtrace();
    const std::vector<tcallframe>& frames = core.callstack();
    lines->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(text[i]), lines);
        // Row 0 is the current instruction, row n the return site of the n-th frame from the top.
        int address = core.currentpc(), bank = core.bankof(uint16_t(address));
        if (i > 0 && i <= frames.size()) {
            const tcallframe& f = frames[frames.size() - i];
            address = f.returnaddress, bank = f.callbank;
        }
        // Bank and address share one int, the bank one higher so that -1 becomes 0: bank 3 at
        // 0x4123 is stored as 0x44123, which unpacks to 0x4123 and 4 - 1.
        item->setData(Qt::UserRole, address | (bank + 1) << 16);
    }
    note->setText("Calls made before this window opened are not known.");
}

void TFormcallstack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    form.core().trackcallstack(true);
    refresh();
}

void TFormcallstack::hideEvent(QHideEvent* event) {
    // Following calls costs a little speed; nobody looks now.
    form.core().trackcallstack(false);
    QWidget::hideEvent(event);
}

} // namespace yub
