#include "ui/formmain.h"
#include "cart/savefile.h"
#include "link/gblinksocket.h"
#include "settings/settingscmdline.h"
#include "settings/settingsfile.h"
#include "settings/settingsloop.h"
#include "settings/settingstable.h"
#include "ui/appicon.h"
#include "ui/debugger/formdebugger.h"
#include "ui/formcheats.h"
#include "ui/gfxwrapqtbase.h"
#include "ui/keymap.h"
#include "ui/messagebox.h"
#include "ui/picturemessages.h"
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

namespace yub {

const char* const tscreenarea::hinttext =
    "No ROM loaded.\n\nDrop a ROM file here, or right click\nand choose \"Load ROM...\".";

void tscreenarea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), showhint ? palette().window() : QBrush(Qt::black));
    if (!showhint) return;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, tr(hinttext));
}

TFormmain::TFormmain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("yub");
    setWindowIcon(QIcon(QPixmap::fromImage(appicon(64))));
    area = new tscreenarea(this);
    setCentralWidget(area);
    messages = new tpicturemessages(area);
    setAcceptDrops(true);
    // The keyboard belongs to the window as a whole: it feeds the joypads, whatever child is under
    // the mouse.
    setFocusPolicy(Qt::StrongFocus);
    area->setFocusPolicy(Qt::NoFocus);
    inputtimer = new QTimer(this);
    inputtimer->setInterval(10);
    connect(inputtimer, &QTimer::timeout, this, [this] { mainloop->pollinput(); });
    mainloop = std::make_unique<tsettingsloop>(*this);
    mainloop->programdir = programfolder();
    if (!portableinstall()) {
        // Installed: pictures and recordings go where the user looks for them.
        auto folder = [](QStandardPaths::StandardLocation where) {
            const QString base = QStandardPaths::writableLocation(where);
            return base.isEmpty() ? std::filesystem::path()
                                  : std::filesystem::path(base.toStdString()) / "yub";
        };
        mainloop->screenshotdir = folder(QStandardPaths::PicturesLocation);
        mainloop->recordingdir = folder(QStandardPaths::MoviesLocation);
    }
    // "debugmsg.txt" and the numbered message files go to the program's folder, not wherever the
    // program was started from.
    mainloop->debugger().messagedir = mainloop->programdir;
    debugform = std::make_unique<TFormdebugger>(*mainloop, this);
    debugform->openromdialog = [this] { cmdopen(); };
    debugform->openoptions = [this] { cmdoptions(); };
    debugform->opencheats = [this] { cmdcheats(); };
    debugform->opencheatsearch = [this] { cmdcheatsearch(); };
    debugform->openslotpicker = [this] { cmdpickslot(); };
    debugform->cheatschanged = [this] {
        if (cheatform) cheatform->refresh();
    };
    mainloop->debugger().frontend = debugform.get();
    // The hotkey switches every cheat off and on again; the cheat window's caption says which.
    mainloop->hooks.togglecheats = [this] {
        tcheatlist& cheats = mainloop->cheats();
        cheats.setallcheatsoff(!cheats.allcheatsoff());
        if (cheatform) cheatform->refresh();
    };
    mainloop->hooks.showdebugger = [this] { cmddebugger(); };
    buildmenu();
    buildmenubar();
    setscale(currentscale);
    refreshhint();
}

TFormmain::~TFormmain() {
    // The debugger window works on the loop's machine; the loop's outputs hold widgets inside this
    // window: both go first.
    debugform.reset();
    mainloop.reset();
}

void TFormmain::start() {
    if (started) return;
    started = true;
    QTimer::singleShot(0, this, &TFormmain::starttimer);
}

void TFormmain::starttimer() {
    if (mainloop->running) return;
    if (!startstate.empty()) {
        mainloop->loadstatefile(std::exchange(startstate, {}));
    } else if (!startfile.empty()) {
        openrom(std::exchange(startfile, {}));
    } else if (mainloop->settings.StartOpen) {
        cmdopen();
    }
    // Nothing to play yet: the demo shows that picture, sound and keys work, and says where to
    // open a ROM.
    if (!mainloop->programloaded() && !demoimage.empty() && mainloop->rundemo(demoimage))
        debugform->machinechanged();
    refreshhint();
    if (linkstart) {
        const tlinkstart l = *std::exchange(linkstart, nullptr);
        tgblinksocket& link = mainloop->link();
        if (l.listen) link.listen(l.listenaddress, l.autolisten);
        if (l.connect) link.connect(l.connectaddress, l.autoconnect);
    }
    // "StartDebug": the debugger holds the program before its first instruction.
    if (mainloop->settings.StartDebug && !mainloop->rompath().empty()) debugform->cmdstop();
    mainloop->run();
    emit runfinished();
}

void TFormmain::setlinkstart(const tlinkstart& start) { linkstart = std::make_unique<tlinkstart>(start); }

bool TFormmain::openrom(const std::string& path) {
    // The loaded image goes away with its debugger edits.
    if (!debugform->confirmromchanges()) return false;
    const bool ok = mainloop->loadrom(path, true);
    refreshhint();
    if (ok) debugform->machinechanged();
    // A ROM brings its own cheat file.
    if (cheatform) cheatform->refresh();
    return ok;
}

bool TFormmain::loadstate(const std::string& path) {
    const bool ok = mainloop->loadstatefile(path);
    refreshhint();
    if (ok) debugform->machinechanged();
    if (cheatform) cheatform->refresh();
    return ok;
}

QSize TFormmain::picturesize() {
    if (mainloop->border()) return QSize(mainloop->screenwidth(), mainloop->screenheight());
    const tgfxoutpal& pal = mainloop->paletteoutput();
    return pal.width > 0 && pal.height > 0 ? QSize(pal.width, pal.height) : QSize(160, 144);
}

void TFormmain::setscale(int n) {
    currentscale = std::clamp(n, 1, 4);
    freearea = QSize();
    if (isFullScreen()) setfullscreen(false);
    if (isMaximized()) showNormal();
    resize(windowsize());
}

QSize TFormmain::windowsize() {
    // The picture area is the rest of the client area: no status bar.
    const QSize picture = freearea.isEmpty() ? picturesize() * currentscale : freearea;
    const bool bar = !isFullScreen() && !windowFlags().testFlag(Qt::FramelessWindowHint);
    const QSize size =
        bar ? QSize(picture.width(), picture.height() + menuBar()->heightForWidth(picture.width())) : picture;
    // A picture larger than the screen (a border picture of thousands of pixels) gets a window the
    // screen can hold, the picture scaled into it: the window's buffers then cost the screen's size,
    // not the picture's times the scale.
    const QScreen* s = screen();
    const QSize room = s ? s->availableGeometry().size() : QSize();
    if (!room.isEmpty() && (picture.width() > room.width() || picture.height() > room.height()))
        return size.boundedTo(room);
    return size;
}

void TFormmain::setfullscreen(bool on) {
    mainloop->fullscreen = on;
    if (on == isFullScreen()) return;
    if (on) {
        showFullScreen();
        showmenubar();
    } else {
        showNormal();
        showmenubar();
        resize(windowsize());
    }
}

void TFormmain::setborderless(bool on) {
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, on);
    showmenubar();
    resize(windowsize());
    // Changing the flags takes the window off the screen.
    if (visible) show();
}

void TFormmain::refreshhint() {
    const bool hint = !mainloop->programloaded();
    area->showhint = hint;
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!messages->ismessage(child)) child->setVisible(!hint);
    area->update();
}

// --- what the driver needs of the window ---

void TFormmain::processmessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

int32_t TFormmain::clientwidth() { return area->width(); }
int32_t TFormmain::clientheight() { return area->height(); }

bool TFormmain::pointerpos(double& x, double& y) {
    if (area->width() <= 0 || area->height() <= 0) return false;
    const QPoint p = area->mapFromGlobal(QCursor::pos());
    x = double(p.x()) / area->width();
    y = double(p.y()) / area->height();
    return true;
}

bool TFormmain::active() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void TFormmain::setcaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    if (frameaction) refreshenabled();
    // The driver may set a caption while it is being made.
    if (mainloop && area->showhint == mainloop->programloaded()) refreshhint();
}

int TFormmain::messagebox(const std::string& text, const std::string& caption, int buttons) {
    return showmessagebox(this, text, caption, buttons);
}

void TFormmain::notice(const std::string& text) { messages->notice(text); }
void TFormmain::indicator(const std::string& text) { messages->indicator(text); }

void TFormmain::hidecursor() { area->setCursor(Qt::BlankCursor); }

void TFormmain::resetscreensaver() {
    // Play with a game controller makes no input events the desktop sees; tell its screen saver
    // that someone is there. Without a session bus (or a screen saver on it) nothing happens.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                       "org.freedesktop.ScreenSaver", "SimulateUserActivity");
    bus.call(call, QDBus::NoBlock);
}

double TFormmain::refreshrate() {
    const QScreen* s = screen();
    return s ? s->refreshRate() : 0;
}

void TFormmain::preparegfx(tgfxwrap& output) {
    if (auto* q = dynamic_cast<tgfxwrapqtbase*>(&output)) q->sethost(area);
}

void TFormmain::adjustsize(bool) {
    if (!isFullScreen() && !isMaximized()) resize(windowsize());
    refreshhint();
}

void TFormmain::joysticktimer(bool on) {
    if (on)
        inputtimer->start();
    else
        inputtimer->stop();
}

void TFormmain::addrecent(const std::string& path) {
    tsettings& active = mainloop->settings;
    if (active.RecentFrozen) return;
    recent.add(path);
    active.recent.fill({});
    std::copy_n(recent.entries().begin(), std::min(recent.entries().size(), active.recent.size()),
                active.recent.begin());
    savesettings();
}

void TFormmain::addrecentstate(const std::string& path) {
    tsettings& active = mainloop->settings;
    if (active.RecentFrozen) return;
    recentstatelist.add(path);
    active.recentstates.fill({});
    std::copy_n(recentstatelist.entries().begin(),
                std::min(recentstatelist.entries().size(), active.recentstates.size()),
                active.recentstates.begin());
    savesettings();
}

void TFormmain::usesettingsfile(const std::filesystem::path& file, const tsettings& s) {
    settingspath = file;
    stored = s;
    // The windows were built before the settings were read.
    debugform->takesettings();
    recent = trecentroms();
    // Oldest first, so the most recent ends at the top.
    for (auto it = s.recent.rbegin(); it != s.recent.rend(); ++it)
        if (!it->empty()) recent.add(*it);
    recentstatelist = trecentroms();
    for (auto it = s.recentstates.rbegin(); it != s.recentstates.rend(); ++it)
        if (!it->empty()) recentstatelist.add(*it);
}

void TFormmain::restorewindowplace() {
    const tsettings& s = mainloop->settings;
    if (s.Windowmode == 1) setborderless(true);
    // A size that is a scale of the game's picture or of a Super Game Boy border picture is that
    // scale (the next game may have either); any other is the user's own.
    const QSize area(s.Width, s.Height);
    if (area.width() >= 80 && area.height() >= 72) {
        int scale = 0;
        for (const QSize picture : {QSize(160, 144), QSize(256, 224)})
            for (int n = 1; n <= 4; ++n)
                if (area == picture * n) scale = n;
        if (scale)
            setscale(scale);
        else
            freearea = area, resize(windowsize());
    }
    const QPoint at(s.WinX, s.WinY);
    if (QGuiApplication::screenAt(at + QPoint(8, 8))) move(at);
}

void TFormmain::recordwindowplace() {
    tsettings& s = mainloop->settings;
    s.Windowmode = windowFlags().testFlag(Qt::FramelessWindowHint) ? 1 : 0;
    // Full screen and maximised keep the place and size the window has when it is normal again.
    if (isFullScreen() || isMaximized()) return;
    // Before the window is shown its picture area is not laid out yet: it gets the size asked for.
    const QSize picture = freearea.isEmpty() ? picturesize() * currentscale : freearea;
    s.Width = placed ? area->width() : picture.width();
    s.Height = placed ? area->height() : picture.height();
    if (!placed) return;
    // pos() and move() both take the place of the frame's corner.
    s.WinX = pos().x();
    s.WinY = pos().y();
}

bool TFormmain::savesettings() {
    recordwindowplace();
    stored = mainloop->settings;
    return settingspath.empty() || writesettingsfile(settingspath, stored);
}

void TFormmain::applystoredsettings(const tsettings& newstored) {
    stored = newstored;
    // As the next start would read them.
    applyaccuracymode(stored);
    mainloop->settings = stored;
    mainloop->setupinput();
    mainloop->applysettings(false);
    if (mainloop->running) mainloop->initgraphics();
    debugform->applyoptions();
    if (const auto warning = saveramdirwarning(stored.cart.SaveRamDir, programfolder()))
        messagebox(*warning, "Warning", mb_ok);
    if (!savesettings())
        messagebox("The settings could not be written to " + settingspath.string() + ".", "warning", mb_ok);
}

std::string TFormmain::openromdialog(const std::string& title) {
    // "RomDir" is the user's fixed ROM folder; without it the dialog opens where the last ROM was.
    tsettings& active = mainloop->settings;
    const QString dir = QString::fromStdString(active.RomDir.empty() ? active.LastRomDir : active.RomDir);
    const std::string file =
        QFileDialog::getOpenFileName(this, QString::fromStdString(title), dir,
                                     tr("Game Boy ROMs (*.gb *.gbc *.gmb *.sgb *.cgb *.zip *.gz);;"
                                        "All files (*)"))
            .toStdString();
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (!file.empty() && folder.size() <= maxsettinglength) active.LastRomDir = folder;
    return file;
}

// --- window events ---

void TFormmain::closeEvent(QCloseEvent* event) {
    if (!debugform->confirmromchanges()) {
        event->ignore();
        return;
    }
    mainloop->stop();
    savesettings();
    event->accept();
    // Without a running loop nothing else will say that the program ends.
    if (!mainloop->running) emit runfinished();
}

void TFormmain::contextMenuEvent(QContextMenuEvent* event) { menu->popup(event->globalPos()); }

void TFormmain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Menu) {
        menu->popup(mapToGlobal(rect().center()));
        return;
    }
    // The key state is already set; repeats would only retrigger the hotkeys.
    if (event->isAutoRepeat()) return;
    if (const int vk = qtkeytovk(event->key(), event->modifiers()); vk && active()) mainloop->keydown(vk);
}

void TFormmain::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    if (const int vk = qtkeytovk(event->key(), event->modifiers()); vk && active()) mainloop->keyup(vk);
}

void TFormmain::showEvent(QShowEvent* event) {
    placed = true;
    QMainWindow::showEvent(event);
}

void TFormmain::changeEvent(QEvent* event) {
    // Keys released while another window has the focus never arrive here: let go of everything.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && mainloop) mainloop->focuslost();
    QMainWindow::changeEvent(event);
}

namespace {
// The first local file of a drop.
QString droppedfile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty() || !data->urls().first().isLocalFile()) return {};
    return data->urls().first().toLocalFile();
}

// ".sn0" to ".sn9": a save state.
bool isstatefile(const QString& file) {
    const QString suffix = QFileInfo(file).suffix();
    return suffix.size() == 3 && suffix.startsWith("sn", Qt::CaseInsensitive) && suffix[2].isDigit();
}
} // namespace

void TFormmain::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedfile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TFormmain::dropEvent(QDropEvent* event) {
    const QString file = droppedfile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    const bool state = isstatefile(file);
    if (mainloop->running) {
        if (state)
            loadstate(file.toStdString());
        else
            openrom(file.toStdString());
    } else {
        // Before the loop runs, a drop takes the command line's place.
        (state ? startstate : startfile) = file.toStdString();
        started = false;
        start();
    }
}

void TFormmain::mouseDoubleClickEvent(QMouseEvent*) { setfullscreen(!isFullScreen()); }

void TFormmain::mousePressEvent(QMouseEvent* event) {
    // The borderless window has no title bar to drag: the picture moves it.
    if (event->button() == Qt::LeftButton && windowFlags().testFlag(Qt::FramelessWindowHint) &&
        !isFullScreen() && windowHandle() && windowHandle()->startSystemMove())
        return;
    QMainWindow::mousePressEvent(event);
}

} // namespace yub
