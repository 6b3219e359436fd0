// The main window's menu bar: the popup menu's commands grouped as desktop programs group them. The
// bar holds the popup's own actions, so both always show the same state; commands the popup gains
// later (the debugger's and the link's windows) land under "Tools" unless named here.
#include "settings/settingsloop.h"
#include "ui/formmain.h"
#include "ui/keymap.h"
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
        {"Frame advance", 1},
        {"Fast forward", 1},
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
    // Desktop conventions where the program's own hotkeys leave room (F2, F4, F12, Esc, Tab and
    // the keypad are the program's), and keys a laptop has for what the keypad does.
    static const std::map<QString, QKeySequence> keys = {
        {"Load ROM...", QKeySequence::Open},
        {"Full screen", Qt::Key_F11},
        {"Exit", QKeySequence::Quit},
        {"Options...", QKeySequence::Preferences},
        {"Reset", Qt::CTRL | Qt::Key_R},
        {"Frame advance", Qt::CTRL | Qt::Key_N},
        {"Fast forward", Qt::SHIFT | Qt::Key_Tab},
        {"Debugger", Qt::CTRL | Qt::Key_D},
    };
    for (QAction* a : menu->actions()) {
        const auto it = keys.find(a->text());
        if (it == keys.end()) continue;
        a->setShortcut(it->second);
        // The window holds them too: a hidden menu bar (full screen, the borderless window) takes
        // its shortcuts with it, and F11 must still lead out of full screen.
        addAction(a);
    }
    showtablekeys();
}

void TFormmain::showtablekeys() {
    // The key table, not Qt, acts on these keys: the menus show them, but as shortcuts only of the
    // menus themselves (a key pressed while a menu is open), so a key never acts twice.
    static const std::map<QString, int> functions = {
        {"Save state", fn_quicksave},
        {"Load state", fn_quickload},
        {"Pause", fn_pause},
        {"Save screenshot", fn_screenshot},
    };
    const auto& table = mainloop->settings.keys.keys[0];
    for (QAction* a : menu->actions()) {
        const auto it = functions.find(a->text());
        if (it == functions.end()) continue;
        a->setShortcutContext(Qt::WidgetShortcut);
        a->setShortcut(vksequence(table[size_t(it->second)]));
    }
}

void TFormmain::showmenubar() {
    menuBar()->setVisible(!isFullScreen() && !windowFlags().testFlag(Qt::FramelessWindowHint));
}

} // namespace yub
