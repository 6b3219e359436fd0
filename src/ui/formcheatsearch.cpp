#include "ui/formcheatsearch.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/debugger/scrollermemmap.h"
#include "ui/formmain.h"
#include "ui/messagebox.h"
#include "ui/scrollercheatsearch.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace yub {

namespace {
template <class T> T* named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}
} // namespace

TFormcheatsearch::TFormcheatsearch(TFormmain& main)
    : QWidget(&main, Qt::Window), main(main), search(main.loop().machine()) {
    setObjectName("Formcheatsearch");
    setWindowTitle("yub cheat searcher");
    auto* layout = new QVBoxLayout(this);
    view = new tscrollercheatsearch(search, this);
    layout->addWidget(view, 1);

    // The control panel keeps its height at the bottom; the list takes the rest.
    auto* panel = new QHBoxLayout;
    auto* groupbits = named(new QGroupBox("search value type", this), "Groupbits");
    auto* bitslayout = new QVBoxLayout(groupbits);
    bits8 = named(new QRadioButton("8 bits", groupbits), "Radiobits8");
    bits16 = named(new QRadioButton("16 bits", groupbits), "Radiobits16");
    bits8->setChecked(true);
    auto* start = named(new QPushButton("Start", groupbits), "Buttonreset");
    bitslayout->addWidget(bits8);
    bitslayout->addWidget(bits16);
    bitslayout->addWidget(start);
    panel->addWidget(groupbits);

    auto* groupmatch = named(new QGroupBox("keep values which are", this), "Groupmatchkind");
    auto* matchlayout = new QVBoxLayout(groupmatch);
    negate = named(new QCheckBox("not", groupmatch), "Checknot");
    equal = named(new QRadioButton("equal to", groupmatch), "Radioequal");
    above = named(new QRadioButton("above", groupmatch), "Radioabove");
    below = named(new QRadioButton("below", groupmatch), "Radiobelow");
    equal->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{negate, equal, above, below}) matchlayout->addWidget(w);
    panel->addWidget(groupmatch);

    auto* groupprev = named(new QGroupBox(this), "Groupprev");
    auto* prevlayout = new QVBoxLayout(groupprev);
    previous = named(new QRadioButton("the previous value", groupprev), "Radioprevious");
    constant = named(new QRadioButton("this value:", groupprev), "Radioconst");
    value = named(new QLineEdit(groupprev), "editconst");
    previous->setChecked(true);
    // Typing a value means comparing with it.
    connect(value, &QLineEdit::textEdited, this, [this] { constant->setChecked(true); });
    prevlayout->addWidget(previous);
    prevlayout->addWidget(constant);
    prevlayout->addWidget(value);
    panel->addWidget(groupprev);

    auto* actions = new QVBoxLayout;
    auto* searchbutton = named(new QPushButton("Search", this), "Buttonsearch");
    auto* copy = named(new QPushButton("Copy", this), "Buttoncopy");
    auto* update = named(new QPushButton("Update", this), "Buttonupdate");
    number = named(new QLabel("-", this), "Labelnumber");
    for (QWidget* w : std::initializer_list<QWidget*>{searchbutton, copy, update, number})
        actions->addWidget(w);
    panel->addLayout(actions);
    layout->addLayout(panel);

    connect(start, &QPushButton::clicked, this, &TFormcheatsearch::cmdstart);
    connect(searchbutton, &QPushButton::clicked, this, &TFormcheatsearch::cmdsearch);
    connect(copy, &QPushButton::clicked, this, &TFormcheatsearch::cmdcopy);
    connect(update, &QPushButton::clicked, this, &TFormcheatsearch::cmdupdate);

    popup = named(new QMenu(this), "Popupcheatsearch");
    auto* go = popup->addAction("go here in debugger");
    go->setObjectName("menucheatsearchdebug");
    connect(go, &QAction::triggered, this, &TFormcheatsearch::cmdgotodebugger);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup->popup(view->viewport()->mapToGlobal(at)); });

    // The debugger is shown first and stops the machine; the memory view goes there once it has.
    debugtimer = named(new QTimer(this), "Timerdebug");
    debugtimer->setInterval(10);
    connect(debugtimer, &QTimer::timeout, this, [this] {
        TFormdebugger& dbg = this->main.debugwindow();
        if (!dbg.isstopped() && ++debugtries < 20) return;
        debugtimer->stop();
        if (pending.bank >= 0) dbg.setviewbank(pending.address, pending.bank);
        dbg.memoryview()->gotoaddress(pending.address);
        dbg.memoryview()->setFocus();
    });
    resize(560, 420);
}

void TFormcheatsearch::showEvent(QShowEvent* event) {
    // The debugger's look, which the options may have changed since the last time.
    TFormdebugger& dbg = main.debugwindow();
    view->setlook(dbg.memoryview()->font(), dbg.memoryview()->lineheight(), dbg.colors.background,
                  dbg.colors.text, dbg.colors.hilight, dbg.colors.hltext);
    QWidget::showEvent(event);
}

void TFormcheatsearch::refresh() {
    number->setText(QString::fromStdString(search.knowntext()));
    view->relayout();
}

void TFormcheatsearch::cmdstart() {
    search.start(bits16->isChecked());
    refresh();
}

void TFormcheatsearch::cmdsearch() {
    const tsearchkind kind = above->isChecked()   ? search_above
                             : below->isChecked() ? search_below
                                                  : search_equal;
    std::optional<uint32_t> comparand;
    if (constant->isChecked()) {
        comparand = parsesearchvalue(value->text().toStdString());
        // Counting a mistyped value as 0 would throw away the candidates for good.
        if (!comparand) {
            showmessagebox(this, "invalid value: enter a hexadecimal number", "error", mb_ok);
            return;
        }
    }
    search.search(kind, negate->isChecked(), comparand);
    refresh();
}

void TFormcheatsearch::cmdupdate() {
    search.update();
    refresh();
}

void TFormcheatsearch::cmdcopy() {
    QApplication::clipboard()->setText(QString::fromStdString(search.copytext()));
}

void TFormcheatsearch::cmdgotodebugger() {
    const int64_t position = view->pressedposition();
    if (position < 0) return;
    pending = search.address(search.candidates()[size_t(position)]);
    TFormdebugger& dbg = main.debugwindow();
    dbg.show();
    dbg.raise();
    dbg.activateWindow();
    dbg.cmdstop();
    debugtries = 0;
    debugtimer->start();
}

} // namespace yub
