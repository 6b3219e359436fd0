/*
 * Shows the machine in code, memory, register and stack views and holds it while the user looks at
 * a stop. The core calls stopped(), which handles Qt events in a nested loop until a command sets
 * the core going again; runcommand() notes beforehand whether that command is a step. instoploop
 * marks that time, and shortcuts, key forwarding, the live timer and flag editing depend on it.
 * updatewindow() brings the views up to date after a stop, refreshviews() after a change of what
 * is shown. Tool windows are made on first request, and hooks that point into them are cleared
 * before they are destroyed.
 */
#include "ui/debugger/formdebugger.h"
#include "settings/settingsloop.h"
#include "ui/debugger/debugwidgets.h"
#include "ui/debugger/formbreakpoints.h"
#include "ui/debugger/formcallstack.h"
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
#include "ui/messagebox.h"
#include "ui/windowplace.h"
#include "video/screenshot.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <cmath>

namespace yub {

namespace {

// Shared by the constructor and applyoptions(), so the first tables and the rebuilt ones read the
// settings alike.
tdisasmoptions disasmoptions(const tsettings& s) {
    tdisasmoptions o;
    o.syntax = syntaxfromsetting(s.DisasmSyntax);
    o.lowercase = s.DebugLowercase;
    o.hexlower = s.DebugHexLower;
    o.localsymbols = s.DebugLocalSymbols;
    return o;
}

} // namespace

// The order counts: the views and the timer must exist before takesettings(), because
// applyoptions() sets fonts on the views and starts or stops the timer.
TFormdebugger::TFormdebugger(tsettingsloop& loop, QWidget* mainwindow)
    : QMainWindow(nullptr), loop(loop), edit(loop.debugger()), tables(disasmoptions(loop.settings)),
      listing(loop.debugger().view, tables, &loop.debugger().symbols), mainwindow(mainwindow) {
    setWindowTitle("yub debugger");
    setAcceptDrops(true);
    listing.viewbank = [this](uint16_t a) { return edit.viewbank(a); };
    printable = defaultprintable();
    buildviews();
    buildmenus();
    giveupshortcuts(true); // the machine runs until the first stop: F2 to F10 belong to the game
    livetimer = new QTimer(this);
    livetimer->setInterval(50);
    connect(livetimer, &QTimer::timeout, this, [this] {
        // The timer may tick for the CPU meter alone, so the state is tested here: nothing in the
        // views moves during a stop or a pause.
        if (!instoploop && this->loop.running && !this->loop.paused) {
            if (isVisible()) memory->redraw();
            // Watches follow the game as it runs.
            if (watchesform && watchesform->isVisible()) watchesform->refreshvalues();
        }
        // The average over the frames since the last tick, not one frame's sample.
        meter->addtotals(this->loop.busytotal, this->loop.busyframes);
        meter->setfastforward(this->loop.fastforward);
        meter->present();
    });
    code->setFocus();
    edit.followmappedbanks();
    takesettings();
}

void TFormdebugger::takesettings() {
    applyoptions();
    // Where the user left the window last time (kept in the settings file).
    const QByteArray saved = QByteArray::fromBase64(QByteArray::fromStdString(loop.settings.DebugWindow));
    // A saved geometry that is missing or that Qt rejects falls back to the default size.
    if (saved.isEmpty() || !restoreGeometry(saved)) resize(900, 560);
    // The ratio comes from a file, so it is held to the same range as a drag of the split bar.
    // applyoptions() has already laid the views out with the earlier ratio, hence the second
    // layout.
    splitratio = std::clamp(loop.settings.DebugSplitRatio, 0.1, 0.9);
    layoutviews();
}

// This and the accessors below make their window on the first call and keep it until the
// destructor. A null pointer therefore means "never asked for", and code that merely refreshes a
// window tests the pointer rather than calling the accessor, which would create it.
TFormiomap& TFormdebugger::iomapwindow() {
    if (!iomap) {
        iomap = std::make_unique<TFormiomap>(*this);
        keepwindowplace(*iomap, loop.settings.IoMapWindow);
    }
    return *iomap;
}

TFormbreakpoints& TFormdebugger::breakpointswindow() {
    if (!bpwindow) {
        bpwindow = std::make_unique<TFormbreakpoints>(core());
        keepwindowplace(*bpwindow, loop.settings.BreakpointsWindow);
        // Edits made in the breakpoints window reach the code view through this hook; its lines
        // are invalidated first so that they are not redrawn from old contents.
        bpwindow->changed = [this] { code->invalidatelines(), code->redraw(); };
    }
    return *bpwindow;
}

TFormaccessbreakpoints& TFormdebugger::accessbreakpointswindow() {
    if (!accesswindow) {
        accesswindow = std::make_unique<TFormaccessbreakpoints>(core());
        keepwindowplace(*accesswindow, loop.settings.AccessBreakpointsWindow);
    }
    return *accesswindow;
}

TFormdebugmessages& TFormdebugger::debugmessageswindow() {
    if (!messages) {
        // The window is handed the texts that debugmessage() stored while there was no window;
        // from here on debugmessage() appends to the window directly.
        messages = std::make_unique<TFormdebugmessages>(core().pendingmessages);
        messages->applyoptions(loop.settings);
        keepwindowplace(*messages, loop.settings.DebugMessagesWindow);
    }
    return *messages;
}

TFormcallstack& TFormdebugger::callstackwindow() {
    if (!callstackform) {
        callstackform = std::make_unique<TFormcallstack>(*this);
        keepwindowplace(*callstackform, loop.settings.CallStackWindow);
    }
    return *callstackform;
}

TFormwatches& TFormdebugger::watcheswindow() {
    if (!watchesform) {
        watchesform = std::make_unique<TFormwatches>(*this);
        keepwindowplace(*watchesform, loop.settings.WatchesWindow);
    }
    return *watchesform;
}

TFormjoypads& TFormdebugger::joypadswindow() {
    if (!joypads) {
        joypads = std::make_unique<TFormjoypads>(loop.input().held);
        keepwindowplace(*joypads, loop.settings.JoypadsWindow);
    }
    return *joypads;
}

TFormsgbpackets& TFormdebugger::sgbpacketswindow() {
    if (!sgbpackets) {
        sgbpackets = std::make_unique<TFormsgbpackets>();
        keepwindowplace(*sgbpackets, loop.settings.SgbPacketsWindow);
        // The hook is set once, together with the window, and stays set while the window is
        // hidden, so packets are still added then. The destructor clears it before the window
        // goes.
        loop.sgb().packetreceived = [this](int packets, const uint8_t* data) {
            sgbpackets->addcommand(packets, data);
        };
    }
    return *sgbpackets;
}

// Switching logging on creates the packets window if need be, though it does not show it. The hook
// keeps a reference to that window, which holds because the window lives until the destructor and
// the hook is cleared there first.
void TFormdebugger::setlinklogging(bool on) {
    if (!on) {
        core().seriallog = nullptr;
        return;
    }
    TFormsgbpackets& w = sgbpacketswindow();
    core().seriallog = [&w](uint8_t sent, uint8_t received, bool internal) {
        w.addlinkbyte(sent, received, internal);
    };
}

void TFormdebugger::debugmessage(const std::string& text) {
    if (messages)
        messages->append(text);
    else
        core().pendingmessages.push_back(text);
}

void TFormdebugger::refreshbreakpointwindows() {
    if (bpwindow) bpwindow->refresh();
    if (accesswindow) accesswindow->refresh();
}

TFormvram& TFormdebugger::vramwindow() {
    if (!vram) {
        vram = std::make_unique<TFormvram>(loop);
        keepwindowplace(*vram, loop.settings.VramWindow);
        // A viewer made in the middle of a stop has to start suppressed: stopped() sets the flag
        // at the start of a stop only for a viewer that exists by then.
        vram->suppressed = instoploop;
    }
    return *vram;
}

void TFormdebugger::machinechanged() {
    // A ROM with its symbol file beside it is shown with its names.
    listing.state.showsymbols = core().symbols.loaded();
    // The lines are laid out for the new memory now, even while the window is hidden: whatever
    // shows it next (a stop of a check, "StartDebug", the menu) sees them right.
    code->rebuild();
    refreshbreakpointwindows(); // a different ROM takes the breakpoints with it
    if (vram) vram->refreshall();
    if (iomap && iomap->isVisible()) iomap->updateiomap();
    if (isVisible()) refreshviews();
}

// Does a full update with the code view's keepposition flag raised for just that call, so later
// stops move the view as usual.
void TFormdebugger::updatekeepingposition() {
    code->keepposition = true;
    updatewindow();
    code->keepposition = false;
}

TFormdebugger::~TFormdebugger() {
    vram.reset(); // gives the machine's hooks back while the loop is still there
    iomap.reset();
    bpwindow.reset();
    accesswindow.reset();
    messages.reset();
    joypads.reset();
    // Both hooks lead into the packets window, so they are cleared before it is destroyed;
    // otherwise a late packet or link byte would reach a dead window.
    loop.sgb().packetreceived = nullptr;
    core().seriallog = nullptr;
    sgbpackets.reset();
    // The views draw from this window's listing: they go before it, and before QWidget's own
    // destructor closes the window and moves the focus (which makes views draw).
    livetimer->stop();
    delete takeCentralWidget();
    // Another front end may have taken this place in the meantime; that one is left alone.
    if (loop.debugger().frontend == this) loop.debugger().frontend = nullptr;
}

tdebuggercore& TFormdebugger::core() { return loop.debugger(); }

void TFormdebugger::buildviews() {
    central = new QWidget(this);
    setCentralWidget(central);
    code = new tscrollerasm(*this, central);
    memory = new tscrollermemmap(*this, central);
    registers = new tscrollerregs(*this, central);
    stack = new tscrollerstack(*this, central);
    splitbar = new tsplitbar(central);
    splitbar->moved = [this](int y) {
        const int h = central->height();
        // The position is kept as a share of the height, so it survives resizing: a bar at 150 of
        // 600 pixels gives 0.25 and lands at 200 when the height becomes 800. A height of 0 leaves
        // the old ratio, as there is nothing to divide by.
        if (h > 0) splitratio = std::clamp(double(y) / h, 0.1, 0.9);
        layoutviews();
    };
    // The indices 0 to 3 stand for z, n, h and c in writeflags() and updatewindow() as well; a
    // change of order must be made in all three places.
    const char* names[4] = {"z", "n", "h", "c"};
    for (int i = 0; i < 4; ++i) {
        flagboxes[size_t(i)] = new QCheckBox(names[i], central);
        flagboxes[size_t(i)]->setFocusPolicy(Qt::NoFocus);
        // toggled also fires when code calls setChecked(), not just on a click. That is why code
        // that sets the boxes raises updatingflags around it.
        connect(flagboxes[size_t(i)], &QCheckBox::toggled, this, [this] { writeflags(); });
    }
    meter = new tcpumetercontrol(central);
    screenpanel = new QLabel(central);
    screenpanel->setAlignment(Qt::AlignCenter);
    status = new QLabel(this);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(status, 1);
    // Tab order: code, memory, registers, stack.
    setTabOrder(code, memory);
    setTabOrder(memory, registers);
    setTabOrder(registers, stack);
    connect(code, &tscroller::doubleclicked, this, &TFormdebugger::cmdtogglebreakpoint);
    // "DataFollow" 1: the memory view shows what the code view's cursor line is at.
    connect(code, &tscroller::cursormoved, this, [this] {
        if (loop.settings.DataFollow == 1) memory->gotoaddress(code->cursoraddress());
    });
    connect(stack, &tscroller::doubleclicked, this, [this] { cmdstackgo(true); });
    connect(registers, &tscroller::doubleclicked, this, [this] { cmdeditregister(registers->cursorline()); });
    for (tscroller* v : std::initializer_list<tscroller*>{code, memory, registers, stack}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& at) {
            v->setFocus();
            popup->popup(v->mapToGlobal(at));
        });
    }
}

// Takes over changed settings at run time as well as at the start: tables, colours and fonts
// first, then the layout, which measures the new font, and last the refresh that draws with all of
// it.
void TFormdebugger::applyoptions() {
    const tsettings& s = loop.settings;
    tables.build(disasmoptions(s));
    lowerhex = s.DebugHexLower;
    listing.state.msgdisasm = s.DebugMsgDisasm;
    listing.state.srcbreak = s.DebugSrcBrk;
    listing.state.countedclocks = s.DebugCountedClocks;
    colors.background = colorref(s.DebugBgColor);
    colors.text = colorref(s.DebugTextColor);
    colors.hltext = colorref(s.DebugHLTextColor);
    colors.breakpoint = colorref(s.DebugBrkColor);
    colors.current = colorref(s.DebugCurrentColor);
    colors.hilight = colorref(s.DebugHilightColor);
    colors.freeze = colorref(s.DebugFreezeColor);
    colors.hidden = colorref(s.DebugHiddenColor);
    colors.face = palette().color(QPalette::Window);
    const QFont f = debugfont(s);
    const int height = QFontMetrics(f).height();
    // The density setting takes off fourteenths of the font's height: height 14 with density 3
    // gives lines of 11 pixels. The limit of 13 keeps the result above 0.
    const int lineheight = height - std::clamp(s.DebugFontDense, 0, 13) * height / 14;
    for (tscroller* v : std::initializer_list<tscroller*>{code, memory, registers, stack}) {
        v->setviewfont(f, lineheight);
        v->invalidatelines();
    }
    // Characters the font cannot show stay dots in the memory view.
    const QFontMetrics metrics(f);
    // Starts from the default set again, so characters removed for the previous font come back if
    // the new one has them.
    printable = defaultprintable();
    for (int c = 32; c < 256; ++c)
        if (printable[size_t(c)] && !metrics.inFontUcs4(uint32_t(c))) printable[size_t(c)] = false;
    const bool live = s.DebugMemLive && !instoploop;
    if (live || s.CpuMeter)
        livetimer->start();
    else
        livetimer->stop();
    meter->setVisible(s.CpuMeter);
    if (messages) messages->applyoptions(s);
    // Wide enough for a whole code line.
    const int w = metrics.horizontalAdvance('0');
    const int wanted = 94 * w + 54 + code->verticalScrollBar()->sizeHint().width();
    if (width() < wanted) resize(wanted, height);
    layoutviews();
    refreshviews();
}

void TFormdebugger::layoutviews() {
    if (!central) return;
    const int totalw = central->width(), totalh = central->height();
    // Wide enough for the register lines and the stack's words with the routine they return into,
    // measured in the font as drawn (its advance is rarely a whole number of pixels).
    // The flag boxes keep room for their letters.
    int flagw = 24;
    for (const QCheckBox* box : flagboxes) flagw = std::max(flagw, box->sizeHint().width());
    // With digits 7.2 pixels wide, 26 of them need 187.2, rounded up to 188; flag boxes 24 wide
    // add max(40, 40), which makes a column of 228.
    const int rightw = int(std::ceil(QFontMetricsF(code->font()).horizontalAdvance(QString(26, '0')))) +
                       std::max(40, flagw + 16);
    const int leftw = std::max(50, totalw - rightw);
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow; a height of 30 gives 20 to 20. From a height of 44 on, the memory view keeps at
    // least 20 pixels below the 4 pixel bar.
    const int bar = std::clamp(int(totalh * splitratio), 20, std::max(20, totalh - 24));
    code->setGeometry(0, 0, leftw, bar);
    splitbar->setGeometry(0, bar, leftw, 4);
    memory->setGeometry(0, bar + 4, leftw, std::max(0, totalh - bar - 4));
    const bool showscreen = loop.settings.DebugScreen;
    // Matches the height to which updatewindow() scales the picture; without the panel the
    // registers move up to the top.
    const int top = showscreen ? 144 : 0;
    screenpanel->setVisible(showscreen);
    screenpanel->setGeometry(leftw, 0, rightw, top);
    const int regh = 8 * registers->lineheight() + 2 * registers->frameWidth();
    registers->setGeometry(leftw, top, rightw - flagw, regh);
    for (int i = 0; i < 4; ++i)
        flagboxes[size_t(i)]->setGeometry(leftw + rightw - flagw, top + 16 * i, flagw, 16);
    // The four flag boxes take 4 * 16 = 64 pixels, and the meter gets what is left of the register
    // view's height under them.
    meter->setGeometry(leftw + rightw - 19, top + 64, 14, std::max(0, regh - 64));
    stack->setGeometry(leftw, top + regh, rightw, std::max(0, totalh - regh - top));
}

void TFormdebugger::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutviews();
}

// True while the machine is held at a stop, and also with no ROM loaded, when there is no game to
// take the keys. passkey() and writeflags() both decide by it.
bool TFormdebugger::viewslive() const { return instoploop || loop.rompath().empty(); }

void TFormdebugger::setstatus(const QString& text) {
    if (status->text() != text) status->setText(text);
}

QString TFormdebugger::statustext() const { return status->text(); }

// Returns 0 for no breakpoint, 1 for an enabled and 2 for a disabled one; the first match in the
// list decides. A negative bank on either side matches all banks, so a breakpoint at 0x4000 with
// bank -1 is found for bank 3 and for bank 7. Temporary ones, those for any pc and other kinds are
// passed over.
int TFormdebugger::breakpointat(int bank, uint16_t address) {
    for (const tbreakpoint& bp : core().breakpoints())
        if (!bp.temporary && !bp.anypc && (bp.kind == kind_plain || bp.kind == kind_conditional) &&
            bp.address == address && (bp.bank < 0 || bank < 0 || bp.bank == bank))
            return bp.disabled ? 2 : 1;
    return 0;
}

// Unlike breakpointat(), the bank must be equal, with -1 matching just -1. If two bookmarks share
// a place, the lower number is returned, and -1 means none.
int TFormdebugger::bookmarkat(int bank, uint16_t address) const {
    for (int n = 0; n < 10; ++n)
        if (bookmarks[size_t(n)].address == address && bookmarks[size_t(n)].bank == bank) return n;
    return -1;
}

// --- the machine's state and the views ---------------------------------------------------------

void TFormdebugger::setviewbank(uint16_t address, int bank) {
    if (edit.setviewbank(address, bank)) refreshviews();
}

void TFormdebugger::debugwrite(uint32_t address, uint8_t value) {
    const bool before = edit.romchanged;
    edit.debugwrite(address, value);
    // The caption carries the mark for a changed ROM, so it is rebuilt when a write flips that
    // flag and left alone for the many writes that do not.
    if (edit.romchanged != before) updatecaption();
}

void TFormdebugger::redrawviews() {
    for (tscroller* v : std::initializer_list<tscroller*>{code, memory, registers, stack}) v->redraw();
    meter->update();
}

// For changes of what is displayed rather than of where the machine is: unlike updatewindow() it
// leaves the flag boxes, currentpc and the caption as they are. The updated signal at the end also
// brings an open call stack window up to date.
void TFormdebugger::refreshviews() {
    code->rebuild();
    for (tscroller* v : std::initializer_list<tscroller*>{code, memory, registers, stack})
        v->invalidatelines();
    redrawviews();
    loop.renderer().invalidate();
    if (vram) vram->refreshall();
    emit updated();
}

void TFormdebugger::writeflags() {
    if (updatingflags) return;
    cpustate& c = edit.gb.cpu;
    // When flags may not be edited, the click is undone by setting the boxes back from the CPU.
    // Those setChecked() calls fire toggled again, and updatingflags makes the nested calls return
    // at once.
    if (!loop.settings.RegClick || !viewslive()) {
        updatingflags = true;
        flagboxes[0]->setChecked(c.fz), flagboxes[1]->setChecked(c.fn);
        flagboxes[2]->setChecked(c.fh), flagboxes[3]->setChecked(c.fc);
        updatingflags = false;
        return;
    }
    c.fz = flagboxes[0]->isChecked(), c.fn = flagboxes[1]->isChecked();
    c.fh = flagboxes[2]->isChecked(), c.fc = flagboxes[3]->isChecked();
    registers->refresh();
}

void TFormdebugger::updatewindow() {
    const cpustate& c = edit.gb.cpu;
    updatingflags = true;
    flagboxes[0]->setChecked(c.fz), flagboxes[1]->setChecked(c.fn);
    flagboxes[2]->setChecked(c.fh), flagboxes[3]->setChecked(c.fc);
    updatingflags = false;
    // The code view's lines depend on the banks shown, so they are laid out again if following the
    // mapped banks changed one.
    if (edit.followmappedbanks()) code->rebuild();
    const tregisters r = core().view.registers();
    // Values 2 to 5 move the memory view at each update; value 1 is served by the cursormoved
    // handler in buildviews().
    switch (loop.settings.DataFollow) {
        case 2: memory->gotoaddress(r.BC()); break;
        case 3: memory->gotoaddress(r.DE()); break;
        case 4: memory->gotoaddress(r.HL()); break;
        case 5: memory->gotoaddress(core().currentpc()); break;
        default: break;
    }
    // Set before the views refresh, so that they draw with the new position and not that of the
    // last stop.
    currentpc = core().currentpc();
    memory->invalidatelines();
    memory->redraw();
    registers->refresh();
    code->refresh();
    stack->refresh();
    updatecaption();
    refreshbreakpointwindows(); // the stop ended the temporary breakpoints
    if (iomap && iomap->isVisible()) iomap->updateiomap();
    if (vram) vram->refreshall();
    if (loop.settings.DebugScreen) {
        trgbimage picture;
        if (loop.capturepicture(picture) && picture.width > 0) {
            // QImage uses the picture's bytes in place, so the picture must outlive the frame;
            // scaled() and the pixmap make their own copies. The row length is passed because
            // QImage otherwise expects rows padded to 4 bytes, and these are packed at 3 bytes a
            // pixel.
            const QImage frame(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                               QImage::Format_RGB888);
            screenpanel->setPixmap(QPixmap::fromImage(frame.scaled(160, 144)));
        }
    }
    emit updated();
}

void TFormdebugger::setpc(uint16_t address, int bank) {
    // currentpc is kept in step here, since no stop follows that would set it through
    // updatewindow().
    edit.setpc(address, bank);
    currentpc = address;
}

void TFormdebugger::updatecaption() {
    // Without a stop reason the window's plain name stands in. With a changed ROM the result reads
    // "yub debugger - *" followed by the path.
    std::string caption = stopreason.empty() ? std::string("yub debugger") : stopreason;
    caption += " - ";
    if (edit.romchanged) caption += "*";
    caption += loop.rompath();
    setWindowTitle(QString::fromStdString(caption));
}

// --- stopping ---------------------------------------------------------------------------------------

void TFormdebugger::stopped(tdebuggercore& c, const tstopinfo& stop) {
    // A stop only to let a register write take effect: after "Run" the machine simply goes on.
    if (stop.reason == reason_nocaption && std::exchange(edit.restop, false) && !stepping) return;
    // A stop without a caption keeps the earlier reason, so a stop that goes on after loading a
    // state still tells why it began.
    if (stop.reason != reason_nocaption) stopreason = stop.text;
    // Reads and clears the flag in one go: from here on it can only become true again through a
    // step command or a scheduled state load, and its value after the loop tells how this stop
    // ended.
    const bool wasstepping = std::exchange(stepping, false);
    loop.debugstopbegin(wasstepping);
    // Must be set before the window is shown or activated, because changeEvent() takes an
    // activation outside a stop as a wish to stop the machine and would request another one.
    instoploop = true;
    if (vram) vram->suppressed = true;
    ++stops;
    giveupshortcuts(false);
    livetimer->stop();
    if (!isVisible()) show();
    updatewindow();
    // A step leaves the window order and the focus alone; only a fresh stop brings the window to
    // the front.
    if (!wasstepping) {
        raise();
        activateWindow();
    }
    // The core waits inside this call. Commands run from the events handled here and change the
    // core's state, which ends the loop; nothing else lets the frame continue.
    while (c.isstopped()) {
        // The program is ending (the main window was closed): let the frame finish.
        if (loop.stoprequested || exiting) {
            c.run();
            break;
        }
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    instoploop = false;
    if (vram) vram->suppressed = false;
    code->invalidatelines();
    memory->invalidatelines();
    // A state chosen at the stop is loaded once the frame is left, and the machine stops again at
    // once: the stop goes on, as after a step, with its reason.
    if (c.stateloadscheduled()) stepping = true;
    // After a step the next stop is expected right away, so the function keys, the timer and the
    // caption stay as they are instead of switching back and forth. Otherwise the game gets its
    // keys back and the reason is dropped.
    if (!stepping) {
        giveupshortcuts(true);
        if (loop.settings.DebugMemLive || loop.settings.CpuMeter) livetimer->start();
        stopreason.clear();
        updatecaption();
    }
    loop.debugstopend(stepping);
}

// Shows an intermediate state and returns without waiting. The events are handled once, so that
// the window is painted and input gets through.
void TFormdebugger::animating(tdebuggercore&) {
    updatewindow();
    QApplication::processEvents();
}

void TFormdebugger::runcommand(const std::function<void()>& command, bool step) {
    if (!instoploop) return;
    // Set before the command runs, because stopped() looks at it as soon as its loop ends. Outside
    // a stop the command is dropped, as no loop would use the flag.
    stepping = step;
    command();
}

void TFormdebugger::giveupshortcuts(bool give) {
    // An action with a shortcut would swallow the key before keyPressEvent() sees it. An empty
    // sequence removes the shortcut, and the key stored beside the action restores it.
    for (auto& [a, key] : fkeyactions) a->setShortcut(give ? QKeySequence() : key);
}

// --- keys and window events -------------------------------------------------------------------------

bool TFormdebugger::passkey(QKeyEvent* e, bool down) {
    // False means the key is the debugger's own, to be handled by the caller; true means it has
    // been dealt with.
    if (viewslive() || !mainwindow) return false;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // The window's own keys while the game runs: F3 the state slot picker, F5 to F8 the sound
    // channels (Shift+F5 the VRAM viewer), F10 the cheats (Shift+F10 the I/O map).
    auto run = [&](const std::function<void()>& f) {
        // Only the press acts, but the release is reported as handled too, so the main window does
        // not get a release without its press. An unset function does nothing.
        if (down && f) f();
        return true;
    };
    const int k = e->key();
    if (plain && k == Qt::Key_F3 && !shift) return run(openslotpicker);
    if (plain && k == Qt::Key_F5 && shift) return run([this] { action("VRAM viewer")->trigger(); });
    // Each key flips one bit of the mute mask: F7 is two past F5, so it toggles 1 << 2 = 4 and
    // leaves the other channels alone.
    if (plain && k >= Qt::Key_F5 && k <= Qt::Key_F8 && !shift)
        return run([this, k] { loop.setsoundchannels(loop.mutedchannels ^ (1 << (k - Qt::Key_F5)), true); });
    if (plain && k == Qt::Key_F10)
        return run(shift ? std::function<void()>([this] { action("IO map")->trigger(); }) : opencheats);
    // Everything else plays the game or reaches the main window's hotkeys (F2 and F4 save and load
    // the current slot).
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                   e->nativeModifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
    QApplication::sendEvent(mainwindow, &copy);
    return true;
}

void TFormdebugger::keyPressEvent(QKeyEvent* e) {
    if (passkey(e, true)) return;
    // Reached only if the key did not go to the game; the keypad modifier tells this asterisk from
    // the one typed on the main keys.
    if (e->key() == Qt::Key_Asterisk && (e->modifiers() & Qt::KeypadModifier) && instoploop) {
        cmdreset();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TFormdebugger::keyReleaseEvent(QKeyEvent* e) {
    // Releases have to be forwarded like presses, or the main window would not learn that a key
    // was let go.
    if (passkey(e, false)) return;
    QMainWindow::keyReleaseEvent(e);
}

void TFormdebugger::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Coming to the debugger while the game runs stops it there.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !instoploop && loop.running &&
        !loop.rompath().empty())
        cmdstop();
}

// A dropped file is loaded as the main window loads it; a running machine then stops before its
// next instruction, so the debugger shows what was loaded.
void TFormdebugger::dragEnterEvent(QDragEnterEvent* event) {
    // The very same event object is passed on, so whether the main window accepts it decides
    // whether the drop is allowed here.
    if (mainwindow) QApplication::sendEvent(mainwindow, event);
}

void TFormdebugger::dropEvent(QDropEvent* event) {
    if (!mainwindow) return;
    QApplication::sendEvent(mainwindow, event);
    // During a stop the machine is already held and a redraw is enough. Otherwise a stop without a
    // caption is requested, and stopped() then updates the window.
    if (instoploop)
        updatewindow();
    else if (!loop.rompath().empty())
        core().breaknext(reason_nocaption);
}

void TFormdebugger::cmdstop() {
    // Does nothing if already stopped or without a ROM. The request takes effect later, when the
    // core calls stopped().
    if (!instoploop && !loop.rompath().empty()) core().breaknext(reason_user);
}

// Returns true if the caller may go on. Agreeing also clears the mark, so the same changes are not
// asked about twice.
bool TFormdebugger::confirmromchanges() {
    if (!edit.romchanged) return true;
    if (showmessagebox(this, "changes made to the currently loaded rom will be lost. continue?", "warning",
                       mb_okcancel) != id_ok)
        return false;
    edit.romchanged = false;
    updatecaption();
    return true;
}

void TFormdebugger::closeEvent(QCloseEvent* event) {
    // Refusing keeps the window open and also withdraws a pending exit; otherwise the loop in
    // stopped() would still see exiting and let the machine run.
    if (!confirmromchanges()) {
        event->ignore();
        exiting = false;
        return;
    }
    // Stored as base64 text, the form takesettings() decodes, and only once the close is certain.
    loop.settings.DebugWindow = saveGeometry().toBase64().toStdString();
    loop.settings.DebugSplitRatio = splitratio;
    event->accept();
    if (exiting) {
        if (mainwindow) mainwindow->close();
        return;
    }
    // The window only hides; the machine goes on.
    if (instoploop) core().run();
}

} // namespace yub
