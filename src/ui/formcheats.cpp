#include "ui/formcheats.h"
#include "cart/mbcbase.h"
#include "cheats/cheatlist.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/debugger/scrollermemmap.h"
#include "ui/formcheatedit.h"
#include "ui/formmain.h"
#include "ui/messagebox.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace yub {

TFormcheats::TFormcheats(TFormmain& main) : QWidget(&main, Qt::Window), main(main) {
    setObjectName("Formcheats");
    auto* layout = new QVBoxLayout(this);
    list = new QListWidget(this);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { cmdedit(); });
    layout->addWidget(list, 1);
    auto* grid = new QGridLayout;
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"Add", [this] { cmdadd(); }},
        {"Edit", [this] { cmdedit(); }},
        {"Delete", [this] { cmddelete(); }},
        {"Enable", [this] { cmdenable(true); }},
        {"Disable", [this] { cmdenable(false); }},
        {"Enable all", [this] { cmdenableall(true); }},
        {"Disable all", [this] { cmdenableall(false); }},
        {"Poke", [this] { cmdpoke(); }},
        {"Save",
         [this] {
             QString file = QFileDialog::getSaveFileName(this, "Save", filedir(),
                                                         "cheat code list (*.cht);;All files (*)");
             if (file.isEmpty()) return;
             if (!QFileInfo(file).fileName().contains('.')) file += ".cht";
             cmdsave(file.toStdString());
         }},
        {"Load",
         [this] {
             const QString file = QFileDialog::getOpenFileName(this, "Load", filedir(),
                                                               "cheat code list (*.cht);;All files (*)");
             if (!file.isEmpty()) cmdload(file.toStdString());
         }},
        {"Go here in debugger", [this] { cmdgotodebugger(); }},
        {"Set access breakpoint", [this] { cmdaccessbreakpoint(); }},
    };
    int n = 0;
    for (const auto& [caption, command] : commands) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, command);
        grid->addWidget(b, n / 4, n % 4);
        buttons.push_back(b);
        ++n;
    }
    layout->addLayout(grid);
    // The debugger is shown first and stops the machine; the view goes to the cheat once it has.
    debugtimer = new QTimer(this);
    debugtimer->setInterval(10);
    connect(debugtimer, &QTimer::timeout, this, [this] {
        TFormdebugger& dbg = this->main.debugwindow();
        if (!dbg.isstopped() && ++debugtries < 20) return;
        debugtimer->stop();
        dbg.setviewbank(uint16_t(debugaddress), debugbank);
        tscroller* view = debugcode ? static_cast<tscroller*>(dbg.codeview()) : dbg.memoryview();
        view->gotoaddress(debugaddress);
        view->setFocus();
    });
    resize(640, 360);
    refresh();
}

TFormcheats::~TFormcheats() = default;

QPushButton* TFormcheats::button(const QString& caption) const {
    for (QPushButton* b : buttons)
        if (b->text() == caption) return b;
    return nullptr;
}

void TFormcheats::refresh() {
    const tcheatlist& cheats = main.loop().cheats();
    setWindowTitle(cheats.allcheatsoff() ? "yub cheats (disabled)" : "yub cheats");
    // The selection survives the rebuild: lines are the list's elements in order.
    const auto keep = selected();
    const int current = list->currentRow();
    list->clear();
    for (const tcheat& c : cheats.cheats()) {
        auto* item = new QListWidgetItem(QString::fromStdString(tcheatlist::listline(c)), list);
        item->setData(Qt::UserRole, QVariant::fromValue(quintptr(&c)));
        if (std::find(keep.begin(), keep.end(), &c) != keep.end()) item->setSelected(true);
    }
    if (current >= 0 && current < list->count()) list->setCurrentRow(current, QItemSelectionModel::NoUpdate);
}

std::vector<const tcheat*> TFormcheats::selected() const {
    std::vector<const tcheat*> out;
    if (!list) return out;
    // In list order, so commands act on the cheats as the user sees them.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            out.push_back(
                reinterpret_cast<const tcheat*>(list->item(i)->data(Qt::UserRole).value<quintptr>()));
    return out;
}

void TFormcheats::select(const tcheat* cheat) {
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (reinterpret_cast<const tcheat*>(list->item(i)->data(Qt::UserRole).value<quintptr>()) == cheat) {
            list->setCurrentRow(i);
            list->item(i)->setSelected(true);
        }
}

bool TFormcheats::rundialog(TFormcheatedit& dialog) {
    if (editdialoghook) return editdialoghook(dialog);
    return dialog.exec() == QDialog::Accepted;
}

QString TFormcheats::filedir() const {
    const std::string& last = main.loop().settings.LastRomDir;
    if (!last.empty()) return QString::fromStdString(last);
    return QFileInfo(QString::fromStdString(main.loop().rompath())).path();
}

void TFormcheats::cmdadd() {
    tcheatlist& cheats = main.loop().cheats();
    TFormcheatedit dialog(cheats.cheats(), nullptr, this);
    if (!rundialog(dialog)) return;
    tcheat cheat;
    static_cast<tcheatcode&>(cheat) = dialog.code();
    cheat.comment = dialog.comment();
    // A cheat is added to be used: it starts switched on.
    cheat.enabled = true;
    const std::string error = cheats.add(cheat);
    if (!error.empty()) {
        showmessagebox(this, error, "error", mb_ok);
        return;
    }
    refresh();
    select(&cheats.cheats().front());
}

void TFormcheats::cmdedit() {
    const auto chosen = selected();
    if (chosen.empty()) return;
    tcheatlist& cheats = main.loop().cheats();
    const tcheat* cheat = chosen.front();
    TFormcheatedit dialog(cheats.cheats(), cheat, this);
    if (!rundialog(dialog)) return;
    const std::string error = cheats.edit(*cheat, dialog.code(), dialog.comment());
    if (!error.empty()) showmessagebox(this, error, "error", mb_ok);
    refresh();
}

void TFormcheats::cmddelete() {
    for (const tcheat* c : selected()) main.loop().cheats().remove(*c);
    refresh();
}

void TFormcheats::cmdenable(bool on) {
    for (const tcheat* c : selected()) {
        if (on)
            main.loop().cheats().enable(*c);
        else
            main.loop().cheats().disable(*c);
    }
    refresh();
}

void TFormcheats::cmdenableall(bool on) {
    tcheatlist& cheats = main.loop().cheats();
    // "Disable all" also throws the all-off switch (the caption shows it) that "Enable all" and the
    // hotkey release.
    if (on) {
        cheats.enableall();
    } else {
        cheats.disableall();
        cheats.setallcheatsoff(true);
    }
    refresh();
}

void TFormcheats::cmdpoke() {
    for (const tcheat* c : selected()) main.loop().cheats().poke(*c);
    refresh();
}

bool TFormcheats::cmdsave(const std::filesystem::path& file) {
    const std::string error = main.loop().cheats().savefile(file);
    if (!error.empty()) showmessagebox(this, error, "error", mb_ok);
    return error.empty();
}

bool TFormcheats::cmdload(const std::filesystem::path& file) {
    const std::string error = main.loop().cheats().loadfile(file);
    if (!error.empty()) showmessagebox(this, error, "error", mb_ok);
    refresh();
    return error.empty();
}

void TFormcheats::cmdgotodebugger() {
    const auto chosen = selected();
    if (chosen.empty()) return;
    const tcheat& cheat = *chosen.front();
    const auto address = uint16_t(cheat.address);
    int bank = -1;
    if (cheat.ramcode) {
        // The bank the machine has there now.
        const tmappedbanks mapped = main.debugwindow().edit.mappedbanks();
        const bool gbc = main.loop().machine().model.gbcmode;
        if (address >= 0xA000 && address < 0xC000)
            bank = mapped.cartram;
        else if (gbc && address >= 0x8000 && address < 0xA000)
            bank = mapped.vram;
        else if (gbc && address >= 0xD000 && address < 0xE000)
            bank = mapped.wram;
    } else {
        const auto* cart = dynamic_cast<const tcartmbcbase*>(main.loop().machine().cart());
        if (!cart) return;
        const std::vector<uint8_t> rom = main.loop().cheats().romwithoutpatches();
        std::vector<int> banks;
        if (address < 0x4000) {
            if (cheat.compare < 0 || (address < rom.size() && rom[address] == cheat.compare))
                banks.push_back(0);
        } else {
            for (uint32_t b = 1; b * 0x4000 < rom.size(); ++b) {
                const uint32_t offset = b * 0x4000 + (address & 0x3FFF);
                if (offset < rom.size() && (cheat.compare < 0 || rom[offset] == cheat.compare))
                    banks.push_back(int(b));
            }
        }
        if (banks.empty() || (banks.size() > 1 && cheat.compare < 0)) {
            showmessagebox(this, "This code does not refer to a single bank and address", "error", mb_ok);
            return;
        }
        if (banks.size() > 1) {
            std::string names;
            for (int b : banks) names += (names.empty() ? "" : ", ") + hexdigits(uint32_t(b), 2);
            if (showmessagebox(this,
                               "This game genie code matches banks: " + names +
                                   ". click OK to go to first occurance. Note that this may not be the "
                                   "intended bank.",
                               "multiple banks", mb_okcancel) != id_ok)
                return;
        }
        bank = banks.front();
    }
    TFormdebugger& dbg = main.debugwindow();
    dbg.show();
    dbg.raise();
    dbg.activateWindow();
    dbg.cmdstop();
    debugcode = !cheat.ramcode;
    debugaddress = address;
    debugbank = bank;
    debugtries = 0;
    debugtimer->start();
}

void TFormcheats::cmdaccessbreakpoint() {
    const auto chosen = selected();
    if (chosen.empty()) return;
    const tcheat& cheat = *chosen.front();
    if (!cheat.ramcode) {
        showmessagebox(this, "This only works on gameshark cheats.", "Error", mb_ok);
        return;
    }
    taccessbreakpoint ab;
    ab.startaddr = ab.endaddr = uint16_t(cheat.address);
    ab.onread = ab.onwrite = true;
    main.loop().debugger().addaccessbreakpoint(ab);
    main.debugwindow().updatewindow();
}

void TFormcheats::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void TFormcheats::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) refresh();
    QWidget::changeEvent(event);
}

void TFormcheats::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        cmddelete();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace yub
