// The main window's menu bar: the popup menu's commands grouped as desktop programs group them. The
// bar holds the popup's own actions, so both always show the same state; commands the popup gains
// later (the debugger's and the link's windows) land under "Tools" unless named here.
#include "ui/formmain.h"
#include <QMenuBar>
#include <map>

namespace yub {

void TFormmain::buildmenubar() {
    static const std::map<QString, int> place = {
        {"Load ROM...", 0},
        {"Recent ROMs", 0},
        {"Reload ROM", 0},
        {"Load state file...", 0},
        {"Recent states", 0},
        {"Save screenshot", 0},
        {"Save screenshot as...", 0},
        {"Recording", 0},
        {"Exit", 0},
        {"Reset", 1},
        {"Pause", 1},
        {"Rewind", 1},
        {"Keep history for rewind", 1},
        {"Save state", 1},
        {"Load state", 1},
        {"State slot", 1},
        {"Select state slot...", 1},
        {"Sound channel", 1},
        {"Window size", 2},
        {"Full screen", 2},
        {"Borderless", 2},
        {"Options...", 3},
        {"debug mode enabled:", 3},
        {"Cart info", 4},
        {"System info", 4},
        {"About", 4},
    };
    const QStringList titles = {tr("&File"), tr("&Emulation"), tr("&View"), tr("&Tools"), tr("&Help")};
    std::vector<QMenu*> menus;
    for (const QString& title : titles) {
        QMenu* m = menuBar()->addMenu(title);
        // Checks and enabled states are brought up to date as a menu opens, as the popup does.
        connect(m, &QMenu::aboutToShow, this, &TFormmain::refreshmenu);
        menus.push_back(m);
    }
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        const auto it = place.find(a->text());
        QMenu* to = menus[it == place.end() ? 3 : size_t(it->second)];
        // A separator before the program's end, as usual.
        if (a->text() == "Exit") to->addSeparator();
        to->addAction(a);
    }
    // Desktop conventions where the program's own hotkeys leave room (F2, F4, Esc and the keypad
    // are the program's).
    for (QAction* a : menu->actions()) {
        if (a->text() == "Load ROM...") a->setShortcut(QKeySequence::Open);
        if (a->text() == "Full screen") a->setShortcut(Qt::Key_F11);
        if (a->text() == "Exit") a->setShortcut(QKeySequence::Quit);
        if (a->text() == "Options...") a->setShortcut(QKeySequence::Preferences);
        // The window holds them too: a hidden menu bar (full screen, the borderless window) takes
        // its shortcuts with it, and F11 must still lead out of full screen.
        if (!a->shortcut().isEmpty()) addAction(a);
    }
}

void TFormmain::showmenubar() {
    menuBar()->setVisible(!isFullScreen() && !windowFlags().testFlag(Qt::FramelessWindowHint));
}

} // namespace yub
