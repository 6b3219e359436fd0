// The main window's popup menu: only the commands whose features exist are offered.
#include "cart/mbcbase.h"
#include "driver/linkcable.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/formiomap.h"
#include "ui/debugger/formvram.h"
#include "ui/formcheats.h"
#include "ui/formcheatsearch.h"
#include "ui/formlink.h"
#include "ui/formmain.h"
#include "ui/formoptions.h"
#include "ui/formstateslots.h"
#include "ui/infotext.h"
#include "ui/messagebox.h"
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

namespace yub {

void TFormmain::buildmenu() {
    menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, &TFormmain::refreshmenu);

    connect(menu->addAction(tr("Load ROM...")), &QAction::triggered, this, &TFormmain::cmdopen);
    recentmenu = menu->addMenu(tr("Recent ROMs"));
    reloadaction = menu->addAction(tr("Reload ROM"));
    connect(reloadaction, &QAction::triggered, this, &TFormmain::cmdreload);
    menu->addSeparator();

    resetaction = menu->addAction(tr("Reset"));
    connect(resetaction, &QAction::triggered, this, [this] {
        if (debugform->confirmromchanges()) mainloop->resetgb(true, false);
    });
    pauseaction = menu->addAction(tr("Pause"));
    pauseaction->setCheckable(true);
    // The pause loop runs inside this call until the next "Pause" ends it.
    connect(pauseaction, &QAction::triggered, this, [this] { mainloop->togglepause(); });
    frameaction = menu->addAction(tr("Frame advance"));
    connect(frameaction, &QAction::triggered, this, [this] { mainloop->advanceframe(); });
    fastforwardaction = menu->addAction(tr("Fast forward"));
    fastforwardaction->setCheckable(true);
    connect(fastforwardaction, &QAction::triggered, this,
            [this](bool on) { mainloop->fastforwardlocked = on; });
    // Checked, the game runs back as while the rewind key is held, until it is chosen again.
    rewindaction = menu->addAction(tr("Rewind"));
    rewindaction->setCheckable(true);
    connect(rewindaction, &QAction::triggered, this, [this](bool on) { mainloop->setrewinding(on); });
    keephistoryaction = menu->addAction(tr("Keep history for rewind"));
    keephistoryaction->setCheckable(true);
    connect(keephistoryaction, &QAction::triggered, this, [this](bool on) {
        mainloop->settings.Rewind = on;
        mainloop->rewinder().setenabled(on);
        if (!on) mainloop->setrewinding(false);
        savesettings();
    });
    menu->addSeparator();

    // States: the quick keys' commands, the slot they use, and state files.
    saveaction = menu->addAction(tr("Save state"));
    connect(saveaction, &QAction::triggered, this, [this] { mainloop->savestateslot(); });
    loadaction = menu->addAction(tr("Load state"));
    connect(loadaction, &QAction::triggered, this, [this] { mainloop->loadstateslot(); });
    QMenu* slotsmenu = menu->addMenu(tr("State slot"));
    auto* slotgroup = new QActionGroup(this);
    for (int i = 0; i < 10; ++i) {
        const int slot = (i + 1) % 10;
        QAction* a = slotsmenu->addAction(tr("Slot %1").arg(slot));
        a->setCheckable(true);
        a->setData(slot);
        slotgroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, slot] { mainloop->stateslot = slot; });
        slotactions.append(a);
    }
    pickslotaction = menu->addAction(tr("Select state slot..."));
    connect(pickslotaction, &QAction::triggered, this, &TFormmain::cmdpickslot);
    connect(menu->addAction(tr("Load state file...")), &QAction::triggered, this,
            &TFormmain::cmdloadstatefile);
    recentstatemenu = menu->addMenu(tr("Recent states"));
    menu->addSeparator();

    screenshotaction = menu->addAction(tr("Save screenshot"));
    connect(screenshotaction, &QAction::triggered, this, [this] { mainloop->takescreenshot(false); });
    screenshotasaction = menu->addAction(tr("Save screenshot as..."));
    connect(screenshotasaction, &QAction::triggered, this, &TFormmain::cmdscreenshotas);
    // Each recording runs from the moment it is switched on until it is switched off.
    QMenu* recording = menu->addMenu(tr("Recording"));
    auto addrecording = [&](const QString& text, bool tsettings::*flag) {
        QAction* a = recording->addAction(text);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, flag](bool on) {
            mainloop->settings.*flag = on;
            if (mainloop->running && !mainloop->paused) mainloop->restartsound(true);
            // Into the file at once, as every other command that changes a setting.
            savesettings();
        });
        recordactions.append({a, flag});
    };
    addrecording(tr("Record video"), &tsettings::RecordAVI);
    // The video recording's format; the choice holds for the next recording.
    QMenu* formats = recording->addMenu(tr("Video format"));
    auto* formatgroup = new QActionGroup(this);
    for (auto [name, text] : {std::pair{"avi", tr("AVI (uncompressed, with sound)")},
                              {"mp4", tr("MP4 (H.264 and AAC)")},
                              {"webm", tr("WebM (VP9 and Opus)")},
                              {"gif", tr("GIF (animated, no sound)")},
                              {"apng", tr("APNG (animated, no sound)")}}) {
        QAction* a = formats->addAction(text);
        a->setCheckable(true);
        a->setData(QString(name));
        formatgroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, format = std::string(name)] {
            mainloop->settings.RecordFormat = format;
            savesettings();
        });
        formatactions.append(a);
    }
    addrecording(tr("Record bitmaps"), &tsettings::RecordMovie);
    addrecording(tr("Record WAV"), &tsettings::WavFileOut);
    menu->addSeparator();

    QMenu* sizes = menu->addMenu(tr("Window size"));
    auto* sizegroup = new QActionGroup(this);
    for (int n = 1; n <= 4; ++n) {
        QAction* a = sizes->addAction(QString("%1x").arg(n));
        a->setCheckable(true);
        sizegroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { setscale(n); });
        scaleactions.append(a);
    }
    sizes->addSeparator();
    integeraction = sizes->addAction(tr("Integer scaling"));
    integeraction->setCheckable(true);
    connect(integeraction, &QAction::triggered, this, [this](bool on) {
        mainloop->settings.IntegerScale = on;
        if (QWidget* s = screenarea()) s->update();
        mainloop->initgraphics();
        savesettings();
    });
    fullscreenaction = menu->addAction(tr("Full screen"));
    fullscreenaction->setCheckable(true);
    connect(fullscreenaction, &QAction::triggered, this, [this](bool on) { setfullscreen(on); });
    borderlessaction = menu->addAction(tr("Borderless"));
    borderlessaction->setCheckable(true);
    connect(borderlessaction, &QAction::triggered, this, [this](bool on) { setborderless(on); });

    // A checked item is a channel that plays.
    QMenu* channels = menu->addMenu(tr("Sound channel"));
    for (int n = 0; n < 4; ++n) {
        QAction* a = channels->addAction(QString::number(n + 1));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, n] { mainloop->setsoundchannels(mainloop->mutedchannels ^ (1 << n), true); });
        channelactions.append(a);
    }
    menu->addSeparator();

    connect(menu->addAction(tr("Link cable...")), &QAction::triggered, this, &TFormmain::cmdlink);
    disconnectaction = menu->addAction(tr("Disconnect link"));
    connect(disconnectaction, &QAction::triggered, this, [this] { mainloop->link().disconnect(); });
    menu->addSeparator();

    connect(menu->addAction(tr("Options...")), &QAction::triggered, this, &TFormmain::cmdoptions);
    // Checked while anything makes the machine ask the debugger before instructions; choosing it
    // then offers to switch all of that off at once.
    debugmodeaction = menu->addAction(tr("debug mode enabled:"));
    debugmodeaction->setCheckable(true);
    connect(debugmodeaction, &QAction::triggered, this, &TFormmain::cmddebugmode);
    menu->addSeparator();

    connect(menu->addAction(tr("Debugger")), &QAction::triggered, this, &TFormmain::cmddebugger);
    connect(menu->addAction(tr("VRAM viewer")), &QAction::triggered, this, [this] {
        debugform->vramwindow().show();
        debugform->vramwindow().raise();
    });
    connect(menu->addAction(tr("IO map")), &QAction::triggered, this, [this] {
        debugform->iomapwindow().show();
        debugform->iomapwindow().raise();
    });
    // The load bars over the top of the picture: the CPU's share of each frame outside and inside
    // idle loops, and the input-latency sleep.
    cpumeteraction = menu->addAction(tr("CPU meter in the picture"));
    cpumeteraction->setCheckable(true);
    connect(cpumeteraction, &QAction::triggered, this, [this](bool on) { mainloop->cpumeter = on; });
    connect(menu->addAction(tr("Cheats...")), &QAction::triggered, this, &TFormmain::cmdcheats);
    connect(menu->addAction(tr("cheat searcher")), &QAction::triggered, this, &TFormmain::cmdcheatsearch);
    menu->addSeparator();

    cartinfoaction = menu->addAction(tr("Cart info"));
    connect(cartinfoaction, &QAction::triggered, this, &TFormmain::cmdcartinfo);
    connect(menu->addAction(tr("System info")), &QAction::triggered, this, &TFormmain::cmdsysteminfo);
    connect(menu->addAction(tr("About")), &QAction::triggered, this, &TFormmain::cmdabout);
    menu->addSeparator();
    connect(menu->addAction(tr("Exit")), &QAction::triggered, this, &QWidget::close);
    refreshmenu();
}

void TFormmain::cmdlink() {
    // Not modal: the game goes on while the user looks at the link.
    if (!linkform) linkform = new TFormlink(*this);
    linkform->show();
    linkform->raise();
    linkform->activateWindow();
}

void TFormmain::refreshmenu() {
    refreshenabled();
    disconnectaction->setEnabled(
        mainloop->link().linked || mainloop->linkcable().transport().hasconnection() ||
        mainloop->linkcable().transport().listening() || mainloop->linkcable().transport().timerrunning());
    const bool loaded = !mainloop->rompath().empty();
    fastforwardaction->setChecked(mainloop->fastforwardlocked);
    showtablekeys();
    rewindaction->setEnabled(mainloop->running && mainloop->settings.Rewind);
    rewindaction->setChecked(mainloop->rewinding());
    keephistoryaction->setChecked(mainloop->settings.Rewind);
    cartinfoaction->setEnabled(loaded);
    for (QAction* a : {saveaction, loadaction, pickslotaction, screenshotaction, screenshotasaction})
        a->setEnabled(loaded);
    for (QAction* a : slotactions) a->setChecked(a->data().toInt() == mainloop->stateslot);
    for (const auto& [a, flag] : recordactions) a->setChecked(mainloop->settings.*flag);
    for (QAction* a : formatactions)
        a->setChecked(a->data().toString().toStdString() == recordformat(mainloop->settings.RecordFormat));
    for (int n = 0; n < scaleactions.size(); ++n)
        scaleactions[n]->setChecked(!isFullScreen() && currentscale == n + 1);
    fullscreenaction->setChecked(isFullScreen());
    borderlessaction->setChecked(windowFlags().testFlag(Qt::FramelessWindowHint));
    cpumeteraction->setChecked(mainloop->cpumeter);
    integeraction->setChecked(mainloop->settings.IntegerScale);
    for (int n = 0; n < channelactions.size(); ++n)
        channelactions[n]->setChecked(!(mainloop->mutedchannels & (1 << n)));

    debugmodeaction->setChecked(mainloop->debugger().debugmode());
    debugmodeaction->setEnabled(mainloop->debugger().debugmode());
    fillrecent(recentmenu, recent, [this](const std::string& path) { openrom(path); });
    fillrecent(recentstatemenu, recentstatelist, [this](const std::string& path) { loadstate(path); });
}

void TFormmain::refreshenabled() {
    const bool loaded = !mainloop->rompath().empty();
    reloadaction->setEnabled(loaded);
    resetaction->setEnabled(loaded);
    pauseaction->setEnabled(mainloop->running);
    pauseaction->setChecked(mainloop->paused);
    frameaction->setEnabled(mainloop->paused);
}

void TFormmain::fillrecent(QMenu* to, const trecentroms& list,
                           const std::function<void(const std::string&)>& open) {
    to->clear();
    const std::vector<std::string> labels = distinctlabels(list.entries());
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string path = list.entries()[i];
        const QString file = QString::fromStdString(path);
        QAction* a = to->addAction(QString::fromStdString(labels[i]));
        a->setToolTip(file);
        a->setData(file);
        connect(a, &QAction::triggered, this, [open, path] { open(path); });
    }
    to->setEnabled(!list.entries().empty());
}

void TFormmain::cmddebugmode() {
    if (!mainloop->debugger().debugmode()) return;
    if (messagebox("do you want to disable all exception break settings and disable all breakpoints?",
                   "disable debug mode", mb_okcancel) != id_ok)
        return;
    mainloop->disabledebugmode();
    savesettings();
}

void TFormmain::cmdopen() {
    const std::string file = openromdialog(tr("Load ROM").toStdString());
    if (!file.empty()) openrom(file);
}

void TFormmain::cmdreload() {
    if (!mainloop->rompath().empty()) openrom(std::string(mainloop->rompath()));
}

void TFormmain::cmdcartinfo() {
    tcart* cart = mainloop->machine().cart();
    auto* mbc = dynamic_cast<tcartmbcbase*>(cart);
    if (!mbc) return;
    messagebox(cartinfotext(mbc->rom(), mbc->romsize, mbc->getname(), mainloop->rompath()), "Cart info",
               mb_ok);
}

void TFormmain::cmdoptions() {
    TFormoptions dialog(
        mainloop->settings, [this](const tsettings& s) { applystoredsettings(s); }, this);
    dialog.usecontrollers(mainloop->controllernames ? mainloop->controllernames()
                                                    : std::vector<std::string>(),
                          mainloop->controllerfactory);
    dialog.exec();
}

void TFormmain::cmdpickslot() {
    TFormstateslots dialog(*mainloop, mainloop->settings.StateForm2, this);
    dialog.exec();
}

void TFormmain::cmdloadstatefile() {
    const QString dir = QFileInfo(QString::fromStdString(mainloop->rompath())).path();
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Load state file"), dir,
        tr("Save states (*.sn0 *.sn1 *.sn2 *.sn3 *.sn4 *.sn5 *.sn6 *.sn7 *.sn8 *.sn9);;All files (*)"));
    if (!file.isEmpty()) loadstate(file.toStdString());
}

void TFormmain::cmdscreenshotas() {
    QString file = QFileDialog::getSaveFileName(this, tr("Save screenshot"), QString(),
                                                tr("PNG pictures (*.png);;BMP pictures (*.bmp)"));
    if (file.isEmpty()) return;
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix != "png" && suffix != "bmp") file += ".png";
    mainloop->savescreenshotas(file.toStdString());
}

// Showing the debugger stops a running game there (the window's activation asks for the stop).
void TFormmain::cmddebugger() {
    debugform->show();
    debugform->raise();
    debugform->activateWindow();
    debugform->cmdstop();
}

void TFormmain::cmdcheats() {
    cheatwindow().show();
    cheatwindow().raise();
    cheatwindow().activateWindow();
}

TFormcheats& TFormmain::cheatwindow() {
    if (!cheatform) cheatform = new TFormcheats(*this);
    return *cheatform;
}

void TFormmain::cmdcheatsearch() {
    if (mainloop->rompath().empty()) {
        messagebox("no rom loaded", "error", mb_ok);
        return;
    }
    if (!searchform) searchform = new TFormcheatsearch(*this);
    searchform->show();
    searchform->raise();
    searchform->activateWindow();
}

void TFormmain::cmdsysteminfo() { messagebox(systeminfotext(*mainloop), "System info", mb_ok); }

void TFormmain::cmdabout() { messagebox(abouttext(), "About yub", mb_ok); }

} // namespace yub
