#include "ui/debugger/formbreakpoints.h"
#include "debugger/breakpointlist.h"
#include "debugger/textutil.h"
#include "driver/windowif.h"
#include "ui/messagebox.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace yub {

namespace {
tevalcontext contextof(tdebuggercore& core) { return core.context(); }
std::string textof(const QLineEdit* e) { return e->text().toStdString(); }
} // namespace

// --- execution breakpoints ---------------------------------------------------------------------------

TFormbreakpoints::TFormbreakpoints(tdebuggercore& core, QWidget* parent)
    : tbreakpointwindow("breakpoints", parent), core(core) {
    auto* form = new QFormLayout;
    addressedit = new QLineEdit(this);
    addressedit->setPlaceholderText("empty: any instruction");
    addressedit->setToolTip("an address, bank:address or a symbol");
    conditionedit = new QLineEdit(this);
    conditionedit->setPlaceholderText("empty: always");
    conditionedit->setToolTip(
        "for example A=3C, [HL]>10, ROMBANK=2, or a register alone to stop when it changes");
    form->addRow("address", addressedit);
    form->addRow("condition", conditionedit);
    fieldsbox()->addLayout(form);
    connect(addressedit, &QLineEdit::returnPressed, this, [this] { button("Add")->click(); });
    connect(conditionedit, &QLineEdit::returnPressed, this, [this] { button("Add")->click(); });
    refresh();
}

std::vector<std::string> TFormbreakpoints::lines() {
    shown.clear();
    std::vector<std::string> out;
    for (auto it = core.breakpoints().begin(); it != core.breakpoints().end(); ++it)
        if (listedbreakpoint(*it)) {
            shown.push_back(it);
            out.push_back(breakpointline(*it, core.symbols));
        }
    return out;
}

void TFormbreakpoints::fillfields(int row) {
    if (row < 0 || size_t(row) >= shown.size()) return;
    addressedit->setText(QString::fromStdString(breakpointaddresstext(*shown[size_t(row)])));
    conditionedit->setText(
        QString::fromStdString(breakpointconditiontext(*shown[size_t(row)], &core.symbols)));
}

bool TFormbreakpoints::addfromfields() {
    std::string error;
    const auto bp = makebreakpoint(textof(addressedit), textof(conditionedit), contextof(core), error);
    if (!bp) {
        showmessagebox(this, error, "Error", mb_ok);
        return false;
    }
    core.addbreakpoint(*bp);
    core.rebuildmaps();
    return true;
}

void TFormbreakpoints::remove(int row) {
    if (row < 0 || size_t(row) >= shown.size()) return;
    core.breakpoints().erase(shown[size_t(row)]);
    shown.clear();
    core.rebuildmaps();
}

void TFormbreakpoints::setdisabled(int row, bool disabled) {
    if (row < 0 || size_t(row) >= shown.size()) return;
    shown[size_t(row)]->disabled = disabled;
    core.rebuildmaps();
}

// --- access breakpoints ------------------------------------------------------------------------------

TFormaccessbreakpoints::TFormaccessbreakpoints(tdebuggercore& core, QWidget* parent)
    : tbreakpointwindow("access breakpoints", parent), core(core) {
    auto* form = new QFormLayout;
    rangeedit = new QLineEdit(this);
    rangeedit->setToolTip("address, first-last, or bank:first-last (bank-bank: for a range of banks)");
    valueedit = new QLineEdit(this);
    valueedit->setPlaceholderText("empty: any value");
    valueedit->setToolTip("the byte read or written, in hexadecimal");
    form->addRow("range", rangeedit);
    form->addRow("value", valueedit);
    fieldsbox()->addLayout(form);
    auto* checks = new QHBoxLayout;
    onread = new QCheckBox("on read", this);
    onwrite = new QCheckBox("on write", this);
    onexecute = new QCheckBox("on execute", this);
    onjump = new QCheckBox("on jump", this);
    for (QCheckBox* c : {onread, onwrite, onexecute, onjump}) checks->addWidget(c);
    fieldsbox()->addLayout(checks);
    connect(rangeedit, &QLineEdit::returnPressed, this, [this] { button("Add")->click(); });
    connect(valueedit, &QLineEdit::returnPressed, this, [this] { button("Add")->click(); });
    refresh();
}

void TFormaccessbreakpoints::proposeaddress(int bank, uint16_t address) {
    rangeedit->setText(QString::fromStdString(accessrangetext(taccessrange{bank, bank, address, address})));
    valueedit->clear();
}

std::vector<std::string> TFormaccessbreakpoints::lines() {
    shown.clear();
    std::vector<std::string> out;
    for (auto it = core.accessbreakpoints().begin(); it != core.accessbreakpoints().end(); ++it)
        if (listedaccessbreakpoint(*it)) {
            shown.push_back(it);
            out.push_back(accessbreakpointline(*it, core.symbols));
        }
    return out;
}

void TFormaccessbreakpoints::fillfields(int row) {
    if (row < 0 || size_t(row) >= shown.size()) return;
    const taccessbreakpoint& ab = *shown[size_t(row)];
    rangeedit->setText(QString::fromStdString(accessrangetext(ab)));
    valueedit->setText(QString::fromStdString(accessvaluetext(ab)));
    onread->setChecked(ab.onread);
    onwrite->setChecked(ab.onwrite);
    onexecute->setChecked(ab.onexecute);
    onjump->setChecked(ab.onjump);
}

bool TFormaccessbreakpoints::addfromfields() {
    const taccesschecks checks{onread->isChecked(), onwrite->isChecked(), onexecute->isChecked(),
                               onjump->isChecked()};
    const auto ab = makeaccessbreakpoint(textof(rangeedit), textof(valueedit), checks, contextof(core));
    if (!ab) return false;
    core.addaccessbreakpoint(*ab);
    core.rebuildaccessmaps();
    return true;
}

void TFormaccessbreakpoints::remove(int row) {
    if (row < 0 || size_t(row) >= shown.size()) return;
    core.accessbreakpoints().erase(shown[size_t(row)]);
    shown.clear();
    core.rebuildaccessmaps();
}

void TFormaccessbreakpoints::setdisabled(int row, bool disabled) {
    if (row < 0 || size_t(row) >= shown.size()) return;
    shown[size_t(row)]->disabled = disabled;
    core.rebuildaccessmaps();
}

} // namespace yub
