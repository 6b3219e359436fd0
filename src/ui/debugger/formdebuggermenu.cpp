// The debugger window's menus and the commands behind them.
#include "cart/mbcbase.h"
#include "cart/savefile.h"
#include "debugger/assembler.h"
#include "debugger/expression.h"
#include "debugger/memsearch.h"
#include "debugger/sourcemap.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "state/savestate.h"
#include "ui/debugger/formbreakpoints.h"
#include "ui/debugger/formcallstack.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/formdebugmessages.h"
#include "ui/debugger/formiomap.h"
#include "ui/debugger/formjoypads.h"
#include "ui/debugger/formsgbpackets.h"
#include "ui/debugger/formvram.h"
#include "ui/debugger/formwatches.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/debugger/scrollermemmap.h"
#include "ui/debugger/scrollerregs.h"
#include "ui/debugger/scrollerstack.h"
#include "ui/guard.h"
#include "ui/inputbox.h"
#include "ui/messagebox.h"
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenuBar>
#include <algorithm>
#include <cstring>

namespace yub {

namespace {

// An answer read as a hexadecimal number; none for anything else.
std::optional<uint64_t> askhex(QWidget* parent, const std::string& caption, const std::string& prompt,
                               const std::string& proposed) {
    const auto answer = inputbox(parent, caption, prompt, proposed);
    if (!answer) return std::nullopt;
    return readhex(trim(*answer));
}

std::optional<int64_t> askdecimal(QWidget* parent, const std::string& caption, const std::string& prompt,
                                  const std::string& proposed) {
    const auto answer = inputbox(parent, caption, prompt, proposed);
    if (!answer) return std::nullopt;
    const std::string t(trim(*answer));
    if (t.empty() || t.size() > 9 || t.find_first_not_of("-0123456789") != std::string::npos)
        return std::nullopt;
    try {
        return std::stoll(t);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string defaultextension(std::string name, const std::string& extension) {
    if (std::filesystem::path(name).filename().string().find('.') == std::string::npos) name += extension;
    return name;
}

} // namespace

QAction* TFormdebugger::action(const QString& text) const {
    for (QAction* a : findChildren<QAction*>()) {
        QString t = a->text();
        t.remove('&');
        if (t == text) return a;
    }
    return nullptr;
}

void TFormdebugger::buildmenus() {
    auto add = [this](QMenu* menu, const QString& text, const QKeySequence& key, auto&& f) {
        QAction* a = menu->addAction(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // F2 to F10 go to the main window while the machine runs.
            const int k = key[0].key();
            if (k >= Qt::Key_F2 && k <= Qt::Key_F10) fkeyactions.emplace_back(a, key);
        }
        connect(a, &QAction::triggered, this, [this, f](bool checked) {
            guarded(this, [&] {
                if constexpr (std::is_invocable_v<decltype(f), bool>)
                    f(checked);
                else
                    f();
            });
        });
        return a;
    };
    auto askfile = [this](const QString& title, const QString& filter, const std::string& proposed) {
        return QFileDialog::getSaveFileName(this, title, QString::fromStdString(proposed), filter)
            .toStdString();
    };

    QMenu* file = menuBar()->addMenu("&File");
    add(file, "Load ROM...", Qt::Key_F12, [this] {
        if (confirmromchanges() && openromdialog) openromdialog();
        updatewindow();
    });
    add(file, "Load ROM without reset...", {}, [this] {
        if (!confirmromchanges()) return;
        const std::string f =
            QFileDialog::getOpenFileName(this, "Load ROM without reset", {},
                                         "GB roms and zip files (*.gb *.gbc *.gmb *.sgb *.cgb "
                                         "*.zip *.gz *.ZIP *.GZ);;All files (*)")
                .toStdString();
        if (!f.empty()) loop.loadrom(f, false);
        updatewindow();
    });
    add(file, "Save ROM as...", QKeySequence("Ctrl+S"), [this, askfile] {
        if (!edit.romcart()) return;
        std::string proposed = loop.rompath();
        for (const char* e : {".zip", ".gz", ".ZIP", ".GZ"})
            if (proposed.size() > strlen(e) && proposed.ends_with(e))
                proposed = proposed.substr(0, proposed.size() - strlen(e)) + ".gb";
        const std::string f =
            askfile("Save ROM as", "GB roms (*.gb *.gbc *.gmb *.sgb *.cgb);;All files (*)", proposed);
        if (!f.empty()) cmdsaveromas(defaultextension(f, ".gb"));
    });
    add(file, "&Reload ROM", {}, [this] {
        if (!confirmromchanges() || loop.rompath().empty()) return;
        loop.loadrom(std::string(loop.rompath()), true);
        updatewindow();
    });
    add(file, "Reloa&d SRAM", {}, [this] {
        if (tcart* cart = edit.gb.cart()) cart->loadsav();
        refreshviews();
    });
    add(file, "Load SRAM...", {}, [this] {
        tcartmbcbase* cart = edit.romcart();
        if (!cart) return;
        const std::string f = QFileDialog::getOpenFileName(
                                  this, "Load SRAM", QString::fromStdString(cart->savename.string() + ".sav"),
                                  "Sav files (*.sav);;All files (*)")
                                  .toStdString();
        if (f.empty()) return;
        // The cartridge reads its battery file by name: point it at the chosen file for the load.
        const std::filesystem::path saved = cart->savename;
        cart->savename = std::filesystem::path(f).replace_extension();
        cart->loadsav();
        cart->savename = saved;
        refreshviews();
    });
    add(file, "r&eload SYM file", {}, [this] {
        loop.reloadsymbols();
        refreshviews();
    });
    add(file, "Load debug files...", {}, [this] {
        const QStringList chosen = QFileDialog::getOpenFileNames(
            this, "Load debug files",
            QString::fromStdString(std::filesystem::path(loop.rompath()).parent_path().string()),
            "Debug files (*.cdb *.noi *.map *.sym);;All files (*)");
        std::vector<std::filesystem::path> files;
        for (const QString& f : chosen) files.emplace_back(f.toStdString());
        if (!files.empty()) loaddebugfiles(files);
    });
    add(file, "Load state...", QKeySequence("Ctrl+L"), [this] {
        if (!confirmromchanges()) return;
        const std::string f = QFileDialog::getOpenFileName(this, "Load state", {},
                                                           "save states (*.sna *.sn0 *.sn1 *.sn2 *.sn3 *.sn4 "
                                                           "*.sn5 *.sn6 *.sn7 *.sn8 *.sn9);;All files (*)")
                                  .toStdString();
        if (f.empty()) return;
        code->keepposition = true;
        loop.loadstatefile(f);
        updatewindow();
        code->keepposition = false;
    });
    add(file, "Save state...", QKeySequence("Ctrl+W"), [this, askfile] {
        if (loop.rompath().empty()) return;
        const std::string f = askfile(
            "Save state",
            "save states (*.sna *.sn0 *.sn1 *.sn2 *.sn3 *.sn4 *.sn5 *.sn6 *.sn7 *.sn8 *.sn9);;All files (*)",
            proposedname(".sna"));
        if (f.empty()) return;
        try {
            savestatefile(defaultextension(f, ".sna"), edit.gb, loop.md5(), loop.rompath());
        } catch (const std::exception& e) {
            showmessagebox(this, e.what(), "error", mb_ok);
        }
    });
    add(file, "Fix checksums", {}, [this] { cmdfixchecksums(); });
    add(file, "save screenshot", {}, [this] { loop.takescreenshot(false); });
    add(file, "save memory dump...", {}, [this, askfile] {
        const std::string f = askfile("Save memory dump", "All files (*)", proposedname(".dump"));
        if (!f.empty()) cmdsavedump(f);
    });
    add(file, "save asm", {}, [this, askfile] {
        const std::string f = askfile("Save asm", "All files (*)", proposedname(".asm"));
        if (!f.empty()) cmdsaveasm(f);
    });
    add(file, "fill area with erase value", {}, [this] { cmdfillarea(); });
    add(file, "set erase value", {}, [this] { cmdseterasevalue(); });
    file->addSeparator();
    add(file, "E&xit", {}, [this] {
        exiting = true;
        close();
    });

    QMenu* search = menuBar()->addMenu("&Search");
    add(search, "&Search string (eg. 'ld a,')", QKeySequence("Ctrl+F"), [this] { cmdsearch(); });
    add(search, "&Continue search", QKeySequence("Ctrl+C"), [this] { cmdcontinuesearch(); });
    // In the memory view: bytes, a text or a value anywhere in the address space, both ways.
    add(search, "Search &memory (bytes, \"text\" or #value)", QKeySequence("Ctrl+M"),
        [this] { cmdsearchmemory(); });
    add(search, "Find next in memory", QKeySequence("Ctrl+J"), [this] { cmdfindinmemory(true); });
    add(search, "Find previous in memory", QKeySequence("Ctrl+K"), [this] { cmdfindinmemory(false); });
    add(search, "go to &next bookmark", QKeySequence("Ctrl+N"), [this] { nextbookmark(true); });
    add(search, "go to previous bookmark", QKeySequence("Ctrl+B"), [this] { nextbookmark(false); });
    add(search, "go to PC", QKeySequence("Ctrl+A"), [this] {
        if (viewslive()) code->gotoaddress(currentpc);
    });
    add(search, "&Go to...", QKeySequence("Ctrl+G"), [this] { cmdgoto(); });
    add(search, "&Evaluate expression", {}, [this] { cmdevaluate(); });
    add(search, "Copy line", QKeySequence("Ctrl+Shift+C"), [this] {
        if (tscroller* v = focusedview()) QApplication::clipboard()->setText(v->shownline(v->cursorline()));
    });

    QMenu* run = menuBar()->addMenu("&Run");
    add(run, "&Run", Qt::Key_F9, [this] { cmdrun(); });
    add(run, "&Trace", Qt::Key_F7, [this] { cmdtrace(); });
    add(run, "Run to &Next line", Qt::Key_F3, [this] { cmdnextline(); });
    add(run, "Run to &Cursor", Qt::Key_F4, [this] { cmdruntocursor(); });
    add(run, "Step out", Qt::Key_F8, [this] { cmdstepout(); });
    // By source line, with a debug file (".cdb"); by instruction without one. Ctrl with the
    // instruction step's key (Shift goes backwards).
    add(run, "Next source line", QKeySequence("Ctrl+F3"),
        [this] { cmdstepline(tdebuggercore::linestep_over); });
    add(run, "Step into source line", QKeySequence("Ctrl+F7"),
        [this] { cmdstepline(tdebuggercore::linestep_in); });
    add(run, "Step out of source function", QKeySequence("Ctrl+F8"),
        [this] { cmdstepline(tdebuggercore::linestep_out); });
    add(run, "&Animate (Alt+A)", QKeySequence("Alt+A"), [this] { cmdanimate(); });
    add(run, "&Toggle breakpoint", Qt::Key_F2, [this] { cmdtogglebreakpoint(); });
    add(run, "Stop", QKeySequence("Ctrl+Pause"), [this] { cmdstop(); });
    run->addSeparator();
    add(run, "Step &back", QKeySequence("Shift+F7"), [this] { cmdreverse(reverse_step); });
    add(run, "Run bac&k", QKeySequence("Shift+F9"), [this] { cmdreverse(reverse_run); });
    add(run, "Back to &frame start", QKeySequence("Shift+F3"), [this] { cmdreverse(reverse_framestart); });
    run->addSeparator();
    add(run, "Reset (numpad *)", {}, [this] { cmdreset(); });
    add(run, "&Jump to cursor", Qt::Key_F6, [this] { cmdjumptocursor(); });
    add(run, "Call cursor", {}, [this] { cmdcallcursor(); });
    add(run, "jump (SP); SP=SP+2", {}, [this] { cmdjumpsp(); });

    QMenu* debug = menuBar()->addMenu("&Debug");
    auto showwindow = [](QWidget& w) {
        w.show();
        w.raise();
        w.activateWindow();
    };
    add(debug, "&breakpoints", {}, [this, showwindow] {
        breakpointswindow().refresh();
        showwindow(breakpointswindow());
    });
    add(debug, "access b&reakpoints", {}, [this, showwindow] {
        accessbreakpointswindow().refresh();
        showwindow(accessbreakpointswindow());
    });
    add(debug, "Set user clocks &counter", {}, [this] { iomapwindow().setusercounter(); });
    debug->addSeparator();
    // The profiler marks every instruction address that runs; in break mode it stops at each new one.
    add(debug, "start execution profiler", {}, [this] {
        core().startprofiler(false);
        redrawviews();
    });
    add(debug, "start execution profiler (break on new code)", {}, [this] {
        core().startprofiler(true);
        redrawviews();
    });
    add(debug, "stop execution profiler", {}, [this] {
        core().stopprofiler();
        redrawviews();
    });
    debug->addSeparator();
    add(debug, "call stack", {}, [this, showwindow] { showwindow(callstackwindow()); });
    add(debug, "watches", {}, [this, showwindow] { showwindow(watcheswindow()); });
    add(debug, "Start trace log...", {}, [this, askfile] {
        const std::string f =
            askfile("Trace log", "Text files (*.txt);;All files (*)", proposedname(".trace.txt"));
        if (!f.empty()) cmdstarttrace(f);
    });
    add(debug, "Stop trace log", {}, [this] { cmdstoptrace(); });
    debug->addSeparator();
    add(debug, "clear execution profiler buffer", {}, [this] {
        core().profiler.clear();
        redrawviews();
    });
    // How far logging got, brought up to date each time the menu opens.
    QAction* seen = debug->addAction(QString());
    seen->setEnabled(false);
    connect(debug, &QMenu::aboutToShow, this, [this, seen] {
        seen->setText(QString("execution profiler: %1 addresses seen").arg(core().profiler.seencount));
    });

    QMenu* window = menuBar()->addMenu("&Window");
    add(window, "&VRAM viewer", Qt::Key_F5, [this] {
        vramwindow().show();
        vramwindow().raise();
    });
    add(window, "&IO map", Qt::Key_F10, [this] {
        iomapwindow().show();
        iomapwindow().raise();
    });
    add(window, "&Options", Qt::Key_F11, [this] {
        if (openoptions) openoptions();
        applyoptions();
    });
    add(window, "c&heats", {}, [this] {
        if (opencheats) opencheats();
    });
    add(window, "cheat searcher", {}, [this] {
        if (opencheatsearch) opencheatsearch();
    });
    add(window, "&screen", {}, [this] {
        if (mainwindow) mainwindow->show(), mainwindow->raise(), mainwindow->activateWindow();
    });
    add(window, "joypads", {}, [this, showwindow] {
        joypadswindow().refresh();
        showwindow(joypadswindow());
    });
    add(window, "&debug messages", {}, [this, showwindow] { showwindow(debugmessageswindow()); });
    add(window, "SGB p&ackets", {}, [this, showwindow] { showwindow(sgbpacketswindow()); });
    QAction* linklog =
        add(window, "log link transfers (to SGB window)", {}, [this](bool on) { setlinklogging(on); });
    linklog->setCheckable(true);

    // The views' popup menu: entries for the view that asked.
    popup = new QMenu(this);
    QAction* gotoentry = add(popup, "&Go to...", {}, [this] { cmdgoto(); });
    QAction* modify = add(popup, "&Modify code/data", {}, [this] { cmdmodify(focusedview(), {}); });
    QAction* runto = add(popup, "&Run to cursor", {}, [this] { cmdruntocursor(); });
    QAction* jump = add(popup, "Jump to cursor", {}, [this] { cmdjumptocursor(); });
    QAction* call = add(popup, "Call cursor ", {}, [this] { cmdcallcursor(); });
    QAction* copy = add(popup, "&Copy data", {}, [this] { cmdcopydata(); });
    QAction* insert = add(popup, "Insert size", {}, [this] { cmdinsertsize(); });
    forcecodeaction = add(popup, "force code view", {}, [this](bool on) {
        listing.state.forceascode = on;
        refreshviews();
    });
    forcecodeaction->setCheckable(true);
    forcevisibleaction = add(popup, "Force memory visibility", {}, [this] {
        edit.forcememvisible = !edit.forcememvisible;
        refreshviews();
    });
    QAction* access = add(popup, "Set access breakpoint", {}, [this] { cmdsetaccessbreakpoint(); });
    QAction* freeze = add(popup, "Freeze ram address", {}, [this] { cmdfreeze(); });
    QAction* editreg = add(popup, "edit register", {}, [this] { cmdeditregister(registers->cursorline()); });
    QAction* modifystack = add(popup, "Modify data", {}, [this] { cmdmodifystack(); });
    QAction* codego = add(popup, "Code go here", {}, [this] { cmdstackgo(true); });
    QAction* datago = add(popup, "Data go here", {}, [this] { cmdstackgo(false); });
    connect(popup, &QMenu::aboutToShow, this, [=, this] {
        tscroller* v = focusedview();
        const bool c = v == code, m = v == memory, r = v == registers, s = v == stack;
        gotoentry->setVisible(c || m || s);
        gotoentry->setText(s ? "Go to..." : "&Go to...");
        modify->setVisible(c || m);
        for (QAction* a : {runto, jump, call}) a->setVisible(c);
        copy->setVisible(c || m);
        insert->setVisible(c || m);
        forcecodeaction->setVisible(c);
        forcecodeaction->setChecked(listing.state.forceascode);
        const int a = v ? v->cursoraddress() : -1;
        const bool vram = a >= 0x8000 && a < 0xA000;
        const tcartmbcbase* cart = edit.romcart();
        const bool sram = a >= 0xA000 && a < 0xC000 && cart && cart->ramsize;
        forcevisibleaction->setVisible((c || m) && (vram || sram));
        forcevisibleaction->setCheckable(true);
        forcevisibleaction->setChecked(edit.forcememvisible);
        access->setVisible(c || m);
        editreg->setVisible(r);
        for (QAction* e : {modifystack, codego, datago}) e->setVisible(s);
        for (QAction* e : popup->actions()) e->setEnabled(viewslive());
        // Freezing is the cheat list's work, so it needs no stop.
        const bool ram = (a >= 0xA000 && a < 0xE000) || a >= 0xFE00;
        freeze->setVisible(m && ram);
        freeze->setEnabled(!loop.rompath().empty());
        freeze->setText(m && ram && frozencheat(uint16_t(a)) ? "Unfreeze ram address" : "Freeze ram address");
    });
}

tscroller* TFormdebugger::focusedview() {
    // The window's focus child, also while a menu or a box has the keyboard.
    for (tscroller* v : std::initializer_list<tscroller*>{code, memory, registers, stack})
        if (v == focusWidget()) return v;
    return code;
}

std::string TFormdebugger::proposedname(const std::string& extension) const {
    if (loop.rompath().empty()) return "rom" + extension;
    return std::filesystem::path(loop.rompath()).replace_extension(extension).string();
}

// --- run commands -------------------------------------------------------------------------------

void TFormdebugger::cmdrun() {
    runcommand([this] { core().run(); }, false);
}
void TFormdebugger::cmdtrace() {
    runcommand([this] { core().trace(); }, true);
}
void TFormdebugger::cmdnextline() {
    runcommand([this] { core().nextline(); }, true);
}
void TFormdebugger::cmdstepout() {
    runcommand([this] { core().stepout(); }, true);
}
void TFormdebugger::loaddebugfiles(const std::vector<std::filesystem::path>& files) {
    // A new debug file replaces the one loaded with the ROM; a ".noi" alone adds its banks to it.
    const bool newcdb =
        std::any_of(files.begin(), files.end(), [](const auto& f) { return f.extension() == ".cdb"; });
    if (newcdb) core().debuginfo.clear();
    std::string problems;
    for (const std::filesystem::path& f : files) {
        std::string error;
        if (f.extension() == ".sym") {
            if (!core().symbols.loadfile(f, core().view.romsize()))
                problems += "cannot read " + f.string() + "\n";
        } else if (!loaddebugfile(core().debuginfo, f, error)) {
            problems += error + "\n";
        }
    }
    for (const std::string& e : core().debuginfo.errors()) problems += e + "\n";
    if (!problems.empty()) showmessagebox(this, problems, "debug files", mb_ok);
    refreshviews();
}
void TFormdebugger::cmdstepline(int mode) {
    runcommand([this, mode] { core().stepline(tdebuggercore::tlinestep(mode)); }, true);
}
void TFormdebugger::cmdanimate() {
    runcommand([this] { core().animate(); }, true);
}
void TFormdebugger::cmdreverse(treversekind kind) {
    runcommand(
        [this, kind] {
            if (!core().reverse(kind)) setstatus("no history to go back in (rewind is off, or a link is on)");
        },
        true);
}

void TFormdebugger::cmdruntocursor() {
    const auto a = uint16_t(code->cursoraddress());
    runcommand([this, a] { core().runtocursor(breakbank(a), a); }, true);
}

void TFormdebugger::cmdtogglebreakpoint() {
    if (!viewslive()) return;
    const auto a = uint16_t(code->cursoraddress());
    // A source breakpoint (ld b,b) under "DebugSrcBrk" becomes a nop instead; the ROM counts as
    // unchanged, as the byte was a marker, not a part of the program.
    if (loop.settings.DebugSrcBrk && edit.read(a) == 0x40) {
        const bool changed = edit.romchanged;
        edit.debugwrite(a, 0x00);
        edit.romchanged = changed;
    } else {
        core().togglebreakpoint(breakbank(a), a);
    }
    refreshbreakpointwindows();
    code->invalidatelines();
    code->redraw();
}

void TFormdebugger::cmdreset() {
    if (!viewslive() || !confirmromchanges()) return;
    loop.resetgb(true, false);
    updatewindow();
}

void TFormdebugger::cmdjumptocursor() {
    if (!instoploop) return;
    const auto a = uint16_t(code->cursoraddress());
    setpc(a, viewbank(a));
    updatewindow();
}

void TFormdebugger::cmdcallcursor() {
    if (!instoploop) return;
    cpustate& c = edit.gb.cpu;
    c.SP = uint16_t(c.SP - 2);
    debugwrite(c.SP, uint8_t(currentpc));
    debugwrite(uint16_t(c.SP + 1), uint8_t(currentpc >> 8));
    const auto a = uint16_t(code->cursoraddress());
    setpc(a, viewbank(a));
    updatewindow();
}

void TFormdebugger::cmdjumpsp() {
    if (!instoploop) return;
    cpustate& c = edit.gb.cpu;
    const auto target = uint16_t(edit.gb.debugread(c.SP) | edit.gb.debugread(uint16_t(c.SP + 1)) << 8);
    setpc(target, -1);
    c.SP = uint16_t(c.SP + 2);
    updatewindow();
}

// --- navigation ---------------------------------------------------------------------------------

void TFormdebugger::cmdgoto() {
    if (!viewslive()) return;
    tscroller* v = focusedview();
    if (v == registers) v = code;
    for (std::string proposed;;) {
        const auto answer = inputbox(this, "go to", "enter address", proposed);
        if (!answer) return;
        taddress a = parseaddress(*answer, core().context());
        if (a.address < 0 && !answer->empty() && (*answer)[0] == '.') {
            const auto at = uint16_t(code->cursoraddress());
            a = parseaddress(listing.globalscope(viewbank(at), at) + *answer, core().context());
        }
        if (a.address >= 0) {
            setviewbank(uint16_t(a.address), a.bank);
            v->gotoaddress(a.address);
            for (const std::string& n : core().notices.take()) setstatus(QString::fromStdString(n));
            return;
        }
        proposed = *answer;
    }
}

void TFormdebugger::togglesymbols() {
    listing.state.showsymbols = core().symbols.loaded() && !listing.state.showsymbols;
    code->invalidatelines();
    redrawviews();
}

void TFormdebugger::togglebookmark(int n) {
    const int a = code->cursoraddress();
    tbookmark& b = bookmarks[size_t(n)];
    const int bank = viewbank(uint16_t(a));
    if (b.address == a && b.bank == bank)
        b = {};
    else
        b = {a, bank};
    code->invalidatelines();
    code->redraw();
}

void TFormdebugger::gotobookmark(int n) {
    const tbookmark b = bookmarks[size_t(n)];
    if (b.address < 0) return;
    setviewbank(uint16_t(b.address), b.bank);
    code->gotoaddress(b.address);
}

void TFormdebugger::nextbookmark(bool forward) {
    if (!viewslive()) return;
    // Every place worth stopping at, in the order bank x 0x10000 + address.
    std::vector<std::pair<int, int>> places; // bank, address
    for (const tbreakpoint& bp : core().breakpoints())
        if (!bp.anypc && !bp.temporary) places.emplace_back(bp.bank, bp.address);
    for (const tbookmark& b : bookmarks)
        if (b.address >= 0) places.emplace_back(b.bank, b.address);
    if (listing.state.showsymbols)
        for (const tsymbol& s : core().symbols.symbols()) places.emplace_back(s.bank, s.address);
    places.emplace_back(core().bankof(currentpc), currentpc);
    const int a = code->cursoraddress();
    const int64_t here = int64_t(std::max(0, viewbank(uint16_t(a)))) * 0x10000 + a;
    constexpr int64_t wrap = 0x10000000;
    int64_t best = wrap;
    std::pair<int, int> chosen{-1, -1};
    for (const auto& [bank, address] : places) {
        const int64_t key = int64_t(std::max(0, bank)) * 0x10000 + address;
        int64_t distance = forward ? key - here : here - key;
        distance = ((distance % wrap) + wrap) % wrap;
        if (distance == 0) distance = wrap; // the cursor's own place is the farthest
        if (distance <= best) best = distance, chosen = {bank, address};
    }
    if (chosen.second < 0) return;
    setviewbank(uint16_t(chosen.second), chosen.first);
    code->gotoaddress(chosen.second);
}

void TFormdebugger::follow() {
    code->shownline(code->cursorline()); // makes the listing work out the cursor line's target
    if (listing.cursortarget < 0) return;
    const int target = listing.cursortarget;
    if (listing.targetiscode) {
        navhistory.push_back(code->cursoraddress());
        code->gotoaddress(target);
    } else {
        navhistory.push_back(memory->cursoraddress() | 0x10000);
        memory->gotoaddress(target);
    }
}

void TFormdebugger::goback() {
    if (navhistory.empty()) return;
    const int p = navhistory.back();
    navhistory.pop_back();
    if (p & 0x10000)
        memory->gotoaddress(p & 0xFFFF);
    else
        code->gotoaddress(p);
}

// --- editing ------------------------------------------------------------------------------------

void TFormdebugger::insertdelete(bool insert) {
    const auto a = uint16_t(code->cursoraddress());
    if (insert)
        edit.insertbyte(a, erasevalue, insertsize);
    else
        edit.deletebyte(a, erasevalue, insertsize);
    updatecaption();
    refreshviews();
}

void TFormdebugger::writebytes(uint16_t at, const std::vector<uint8_t>& bytes, tscroller* movecursor) {
    for (size_t i = 0; i < bytes.size(); ++i) debugwrite(uint16_t(at + i), bytes[i]);
    refreshviews();
    if (movecursor) movecursor->gotoaddress(uint16_t(at + bytes.size()));
}

void TFormdebugger::cmdmodify(tscroller* from, const std::string& typed) {
    if (!viewslive() || !from) return;
    const auto at = uint16_t(from->cursoraddress());
    std::string text = typed.empty() ? std::exchange(pendingtext, {}) : typed;
    const std::string caption = "edit code or data at " + hexdigits(at, 4);
    for (;;) {
        const auto answer =
            inputbox(this, caption,
                     "enter instructions, separated by semicolons or shift+enter, or hexadecimal "
                     "bytes or quoted ascii",
                     text, true);
        if (!answer) return;
        text = *answer;
        const trawbytes raw = parsebytes(text);
        if (raw.missingendquote) {
            showmessagebox(this, "missing end quote", "error", mb_ok);
            continue;
        }
        if (!raw.bytes.empty()) {
            writebytes(at, raw.bytes, typed.empty() ? nullptr : from);
            return;
        }
        std::string statements = text;
        for (char& c : statements) {
            if (c == '\n') c = ';';
            if (c == '\r' || c == '\t') c = ' ';
        }
        try {
            const std::vector<uint8_t> bytes = assemble(statements, at, listing);
            if (bytes.empty()) continue;
            writebytes(at, bytes, typed.empty() ? nullptr : from);
            return;
        } catch (const tassemblyerror& e) {
            showmessagebox(this, e.what(), "error", mb_ok);
        }
    }
}

void TFormdebugger::cmdsearch() {
    if (!viewslive()) return;
    const auto answer = inputbox(this, "search", "enter string", searchtext);
    if (!answer || answer->empty()) return;
    searchtext = *answer;
    cmdcontinuesearch();
}

void TFormdebugger::cmdcontinuesearch() {
    if (!viewslive() || searchtext.empty()) return;
    const std::string wanted = yub::lower(yub::searchtext(searchtext, tables));
    const bool saved = listing.state.filemode;
    listing.state.filemode = true;
    const int count = code->linecount();
    int found = -1;
    for (int i = 1; i <= count && found < 0; ++i) {
        const int line = (code->cursorline() + i) % count;
        if (yub::lower(listing.linetext(line)).find(wanted) != std::string::npos) found = line;
    }
    listing.state.filemode = saved;
    if (found >= 0) code->gotoaddress(listing.line(found).address);
}

void TFormdebugger::cmdsearchmemory() {
    if (!viewslive()) return;
    for (std::string proposed = memorysearch;;) {
        const auto answer =
            inputbox(this, "search memory", "bytes (3E 05), a text (\"SCORE\") or a value (#1234)", proposed);
        if (!answer || answer->empty()) return;
        const tmemorypattern p = parsememorypattern(*answer);
        if (p.bytes.empty()) {
            showmessagebox(this, p.error, "search memory", mb_ok);
            proposed = *answer;
            continue;
        }
        memorysearch = *answer;
        cmdfindinmemory(true);
        return;
    }
}

void TFormdebugger::cmdfindinmemory(bool forward) {
    if (!viewslive()) return;
    if (memorysearch.empty()) return cmdsearchmemory();
    const tmemorypattern p = parsememorypattern(memorysearch);
    const auto found = findinmemory(p.bytes, uint16_t(memory->cursoraddress()), forward,
                                    [this](uint16_t a) { return edit.read(a); });
    if (!found) {
        setstatus(QString::fromStdString("not found: " + memorysearch));
        return;
    }
    memory->gotoaddress(*found);
    memory->setFocus();
    setstatus(QString::fromStdString("found at " + listing.addresslabel(*found)));
}

bool TFormdebugger::cmdstarttrace(const std::string& file) {
    std::string error;
    if (core().tracing()) core().stoptrace();
    if (!core().starttrace(file, {}, error)) {
        showmessagebox(this, error, "trace log", mb_ok);
        return false;
    }
    tracefile = file;
    setstatus(QString::fromStdString("trace log: " + file));
    updatecaption();
    return true;
}

void TFormdebugger::cmdstoptrace() {
    if (!core().tracing()) return;
    const uint64_t lines = core().tracedlines();
    if (!core().stoptrace())
        showmessagebox(this, "The trace log \"" + tracefile + "\" could not be written completely.",
                       "trace log", mb_ok);
    setstatus(QString("trace log: %1 instructions written to %2")
                  .arg(qulonglong(lines))
                  .arg(QString::fromStdString(tracefile)));
    updatecaption();
}

void TFormdebugger::cmdevaluate() {
    const auto answer = inputbox(this, "evaluate", "enter expression", {});
    if (!answer) return;
    try {
        std::string result = evaluate(*answer, core().context());
        // Which reading was taken where a name is also a number ("fade" the symbol, $FADE the number).
        for (const std::string& n : core().notices.take()) result += "\n" + n;
        showmessagebox(this, result, "result", mb_ok);
    } catch (const texpressionerror& e) {
        showmessagebox(this, e.what(), "invalid expression", mb_ok);
    }
}

void TFormdebugger::cmdfixchecksums() {
    if (!viewslive()) return;
    edit.fixchecksums();
    updatecaption();
    refreshviews();
}

bool TFormdebugger::cmdsaveromas(const std::string& f) {
    tcartmbcbase* cart = edit.romcart();
    if (!cart) return false;
    // The game's bytes, not the cheats' patches; written whole or not at all: a failed save leaves
    // any old file as it was, and says so.
    const std::vector<uint8_t> image = loop.cheats().romwithoutpatches();
    if (image.size() < cart->romsize || !writefileatomic(f, image.data(), cart->romsize)) {
        showmessagebox(this, "could not write " + f, "error", mb_ok);
        return false;
    }
    edit.romchanged = false;
    updatecaption();
    return true;
}

void TFormdebugger::cmdsavedump(const std::string& f) {
    const auto start =
        askhex(this, "save memory dump", "enter start address (hex)", hexdigits(code->cursoraddress(), 4));
    if (!start || *start > 0xFFFF) return;
    const auto size = askhex(this, "save memory dump", "enter size (hex)", "10000");
    if (!size) return;
    const std::vector<uint8_t> bytes =
        edit.dump(uint16_t(*start), uint32_t(std::min<uint64_t>(*size, 0x10000)));
    if (!writefileatomic(f, bytes.data(), bytes.size()))
        showmessagebox(this, "could not write " + f, "error", mb_ok);
}

void TFormdebugger::cmdsaveasm(const std::string& f) {
    const auto start =
        askhex(this, "save asm", "enter start address (hex)", hexdigits(code->cursoraddress(), 4));
    if (!start || *start > 0xFFFF) return;
    const auto size = askhex(this, "save asm", "enter size (hex)", "10000");
    if (!size || *size == 0) return;
    const int back = code->cursoraddress();
    code->gotoaddress(int(*start));
    const int first = listing.lineof(uint16_t(*start));
    const int last = listing.lineof(uint16_t(std::min<uint64_t>(*start + *size - 1, 0xFFFF)));
    std::string text;
    const bool saved = listing.state.filemode;
    listing.state.filemode = true;
    for (int line = first; line <= last; ++line) text += listing.linetext(line) + "\n";
    listing.state.filemode = saved;
    code->gotoaddress(back);
    if (!writefileatomic(f, reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        showmessagebox(this, "could not write " + f, "error", mb_ok);
}

void TFormdebugger::cmdfillarea() {
    if (!viewslive()) return;
    const auto first = askhex(this, "fill area", "first address", {});
    if (!first) return;
    const auto last = askhex(this, "fill area", "last address", {});
    if (!last || *last < *first || *last > 0xFFFF) return;
    for (uint64_t a = *first; a <= *last; ++a) debugwrite(uint32_t(a), erasevalue);
    refreshviews();
}

void TFormdebugger::cmdseterasevalue() {
    const auto answer = inputbox(this, "set erase value", "2 hex digits", hexdigits(erasevalue, 2));
    if (!answer) return;
    // A mistyped value is refused rather than taken as 0xFF: the fills and moves that follow would
    // write it all over memory.
    const auto v = readhex(trim(*answer));
    if (!v || *v > 0xFF) {
        showmessagebox(this, "\"" + *answer + "\" is not a byte in hexadecimal", "error", mb_ok);
        return;
    }
    erasevalue = uint8_t(*v);
}

void TFormdebugger::cmdcopydata() {
    const auto at = uint16_t(focusedview()->cursoraddress());
    const std::string caption = "copy data from " + hexdigits(at, 4);
    const auto n = askdecimal(this, caption, "how many bytes to copy", {});
    if (!n || *n <= 0) return;
    std::string text;
    for (const uint8_t b : edit.dump(at, uint32_t(std::min<int64_t>(*n, 0x10000)))) text += hexdigits(b, 2);
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void TFormdebugger::cmdinsertsize() {
    const auto n = askdecimal(this, "Insert size", "how many bytes to move", std::to_string(insertsize));
    if (n && *n >= 0) insertsize = int(std::min<int64_t>(*n, 0x10000));
}

const tcheat* TFormdebugger::frozencheat(uint16_t address) const {
    for (const tcheat& c : loop.cheats().cheats())
        if (c.ramcode && c.enabled && c.address == address) return &c;
    return nullptr;
}

void TFormdebugger::cmdfreeze() {
    const int cursor = memory->cursoraddress();
    if (cursor < 0 || loop.rompath().empty()) return;
    const auto a = uint16_t(cursor);
    tcheatlist& cheats = loop.cheats();
    if (const tcheat* frozen = frozencheat(a)) {
        // A cheat the user described stays in the list for later; a bare freeze goes.
        if (frozen->comment.empty())
            cheats.remove(*frozen);
        else
            cheats.disable(*frozen);
    } else {
        const auto answer =
            inputbox(this, "Freeze ram value", "enter desired value for address " + hexdigits(a, 4),
                     hexdigits(edit.read(a), 2));
        if (!answer) return;
        const auto value = readhex(trim(*answer));
        if (!value || *value > 0xFF) return;
        const tcheatcode code = encodecode(a, -1, int32_t(*value));
        const tcheat* existing = nullptr;
        for (const tcheat& c : cheats.cheats())
            if (c.ramcode && c.address == a) existing = &c;
        if (existing) {
            cheats.edit(*existing, code, existing->comment);
            cheats.enable(*existing);
        } else {
            tcheat c;
            static_cast<tcheatcode&>(c) = code;
            c.enabled = true;
            cheats.add(c);
        }
    }
    if (cheatschanged) cheatschanged();
    refreshviews();
}

void TFormdebugger::cmdsetaccessbreakpoint() {
    if (!viewslive()) return;
    const auto a = uint16_t(focusedview()->cursoraddress());
    TFormaccessbreakpoints& w = accessbreakpointswindow();
    w.refresh();
    w.proposeaddress(breakbank(a), a);
    w.show();
    w.raise();
    w.activateWindow();
}

void TFormdebugger::cmdeditregister(int line) {
    if (!instoploop || line < 0 || line > 7) return;
    cpustate& c = edit.gb.cpu;
    static const char* names[6] = {"AF", "BC", "DE", "HL", "SP", "PC"};
    if (line >= 6) {
        const auto answer =
            inputbox(this, "edit register",
                     std::string("enter new value for register ") + (line == 6 ? "IME" : "IMA"), {});
        if (line == 6) {
            if (answer && !answer->empty()) c.IME = trim(*answer) == "1";
            c.IMA = c.IME;
        } else if (answer && !answer->empty()) {
            c.IMA = trim(*answer) == "1";
        }
        updatewindow();
        return;
    }
    int value = -1;
    for (std::string proposed;;) {
        const auto answer = inputbox(this, "edit register",
                                     std::string("enter new value for register ") + names[line], proposed);
        if (!answer) return;
        const taddress a = parseaddress(*answer, core().context());
        if (a.address >= 0) {
            value = a.address;
            break;
        }
        proposed = *answer;
    }
    const auto v = uint16_t(value);
    switch (line) {
        case 0:
            c.A = uint8_t(v >> 8);
            c.fz = (v >> 7) & 1, c.fn = (v >> 6) & 1, c.fh = (v >> 5) & 1, c.fc = (v >> 4) & 1;
            break;
        case 1: c.B = uint8_t(v >> 8), c.C = uint8_t(v); break;
        case 2: c.D = uint8_t(v >> 8), c.E = uint8_t(v); break;
        case 3: c.HL = v; break;
        case 4: c.SP = v; break;
        case 5: setpc(v, -1); break;
    }
    updatewindow();
}

void TFormdebugger::cmdmodifystack() {
    if (!instoploop) return;
    const auto at = uint16_t(stack->cursoraddress());
    for (std::string proposed = pendingtext;;) {
        const auto answer = inputbox(this, "modify stack at " + hexdigits(at, 4), "enter address", proposed);
        if (!answer) return;
        const taddress a = parseaddress(*answer, core().context());
        if (a.address >= 0 && a.address <= 0xFFFF) {
            debugwrite(at, uint8_t(a.address));
            debugwrite(uint16_t(at + 1), uint8_t(a.address >> 8));
            refreshviews();
            return;
        }
        proposed = *answer;
    }
}

void TFormdebugger::cmdstackgo(bool tocode) {
    const auto at = uint16_t(stack->cursoraddress());
    const int word = edit.read(at) | edit.read(uint16_t(at + 1)) << 8;
    if (tocode)
        code->gotoaddress(word);
    else
        memory->gotoaddress(word);
}

} // namespace yub
