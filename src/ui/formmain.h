// The main window: the picture of the running game, the popup menu with the commands, window
// sizes and full screen, dropped ROM files, and the keyboard that feeds the joypads. It creates the
// driver and is the window the driver's loop talks to.
#pragma once
#include "driver/windowif.h"
#include "settings/settingsrecord.h"
#include "ui/recentroms.h"
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QMenu;
class QAction;
class QTimer;

namespace yub {

class tsettingsloop;
class TFormlink;
struct tlinkstart;
class TFormdebugger;
class TFormcheats;
class TFormcheatsearch;

// The area the video output draws into; while no ROM is loaded it shows how to open one.
class tpicturemessages;

class tscreenarea : public QWidget {
  public:
    explicit tscreenarea(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
    bool showhint = true;
    static const char* const hinttext;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override { unsetCursor(); }
};

class TFormmain : public QMainWindow, public tmainwindowif {
    Q_OBJECT
  public:
    explicit TFormmain(QWidget* parent = nullptr);
    ~TFormmain() override;

    tsettingsloop& loop() { return *mainloop; }
    tscreenarea* screenarea() { return area; }
    QMenu* popupmenu() { return menu; }
    TFormdebugger& debugwindow() { return *debugform; }
    const trecentroms& recentroms() const { return recent; }
    // The state files saved in this run, for the "Recent states" menu.
    const trecentroms& recentstates() const { return recentstatelist; }

    // The file the start timer loads (the command line's ROM); empty: the empty window.
    void setstartfile(const std::string& path) { startfile = path; }
    // What runs when the window starts with nothing to load.
    void setdemo(std::span<const uint8_t> image) { demoimage = image; }
    // A save state the start timer loads instead of a ROM.
    void setstartstate(const std::string& path) { startstate = path; }
    // The link the start timer sets up ("-listen", "-connect") once the start file is loaded.
    void setlinkstart(const tlinkstart& start);
    // The link cable's window ("Link cable..."), made when first asked for.
    void cmdlink();
    TFormlink* linkwindow() { return linkform; }
    // The cheat window ("Cheats..."), made when first asked for; "toggle cheats" refreshes it.
    void cmdcheats();
    TFormcheats& cheatwindow();
    // The cheat searcher ("cheat searcher"): "no rom loaded" without a ROM.
    void cmdcheatsearch();
    TFormcheatsearch* cheatsearchwindow() { return searchform; }

    // The settings file and what it holds (the stored settings). The active settings are the
    // driver's; they are copied here and written whenever the recent list changes, the options
    // are applied and the window closes. Without a file (tests) nothing is written.
    void usesettingsfile(const std::filesystem::path& file, const tsettings& stored);
    const tsettings& storedsettings() const { return stored; }
    // Copies the active settings over the stored ones and writes the file; false when it could not
    // be written.
    bool savesettings();
    // The options dialog's apply: the stored settings become active, the driver takes them, the
    // save folder is checked and the file written.
    void applystoredsettings(const tsettings& newstored);
    void cmdoptions();
    // Arms the single-shot start timer: it loads the start file and enters the driver's loop.
    void start();
    // Loads a ROM as the open command, the recent list and a drop do.
    bool openrom(const std::string& path);
    // Loads a state file (a drop, the menu): the ROM it belongs to is found and loaded with it.
    bool loadstate(const std::string& path);

    // Window sizes: the picture at n times its size (1 to 4).
    void setscale(int n);
    int scale() const { return currentscale; }
    void setfullscreen(bool on);
    void setborderless(bool on);
    // The window's place, picture size and borderless mode as the active settings hold them from
    // the last run ("WinX", "WinY", "Width", "Height", "Windowmode" 1 for borderless); a place on
    // no screen any more is left to the window manager.
    void restorewindowplace();

    // tmainwindowif
    void processmessages() override;
    int32_t clientwidth() override;
    int32_t clientheight() override;
    bool iconic() override { return isMinimized(); }
    bool active() override;
    void setcaption(const std::string& caption) override;
    int messagebox(const std::string& text, const std::string& caption, int buttons) override;
    void hidecursor() override;
    void notice(const std::string& text) override;
    void indicator(const std::string& text) override;
    tpicturemessages& picturemessages() { return *messages; }
    void resetscreensaver() override;
    double refreshrate() override;
    void preparegfx(tgfxwrap& output) override;
    void adjustsize(bool firsttime) override;
    void joysticktimer(bool on) override;
    void addrecent(const std::string& path) override;
    void addrecentstate(const std::string& path) override;
    void settingschanged() override { savesettings(); }
    std::string openromdialog(const std::string& title) override;
    bool pointerpos(double& x, double& y) override;

  signals:
    // The driver's loop returned (the window was closed or "exit" was chosen): the program ends.
    void runfinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab is a key of the game (fast forward), not a move between the window's widgets.
    bool focusNextPrevChild(bool) override { return false; }
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void starttimer();
    void buildmenu();
    void buildmenubar();
    // The menu bar shows in a framed window, not in full screen or borderless.
    void showmenubar();
    // The window's size for the picture at the current scale, with the menu bar when it shows.
    QSize windowsize();
    void refreshmenu();
    void refreshhint();
    QSize picturesize();

    // Menu commands.
    void cmdopen();
    void cmdreload();
    void cmdcartinfo();
    void cmdsysteminfo();
    void cmdabout();
    void cmdpickslot();
    void cmdloadstatefile();
    void cmddebugmode();
    // A recent-file submenu: the list's entries, each opened by open.
    void fillrecent(QMenu* to, const trecentroms& list, const std::function<void(const std::string&)>& open);
    void cmdscreenshotas();
    void cmddebugger();

    std::unique_ptr<tsettingsloop> mainloop;
    std::unique_ptr<TFormdebugger> debugform;
    tscreenarea* area = nullptr;
    QMenu* menu = nullptr;
    QMenu* recentmenu = nullptr;
    QMenu* recentstatemenu = nullptr;
    QAction* reloadaction = nullptr;
    QAction* resetaction = nullptr;
    QAction* pauseaction = nullptr;
    QAction* rewindaction = nullptr;
    QAction* keephistoryaction = nullptr;
    QAction* fullscreenaction = nullptr;
    QAction* borderlessaction = nullptr;
    QAction* cpumeteraction = nullptr;
    QAction* integeraction = nullptr;
    QAction* frameaction = nullptr;
    QAction* fastforwardaction = nullptr;
    // The popup's commands that joypad 1's key table also holds, shown with their keys.
    void showtablekeys();
    // The enabled states of the commands with shortcuts, which must be right before any menu opens:
    // kept up to date with the caption, which changes with every change of state.
    void refreshenabled();
    QAction* cartinfoaction = nullptr;
    QAction* debugmodeaction = nullptr;
    QAction* disconnectaction = nullptr;
    TFormlink* linkform = nullptr;
    TFormcheats* cheatform = nullptr;
    TFormcheatsearch* searchform = nullptr;
    std::unique_ptr<tlinkstart> linkstart;
    QAction *saveaction = nullptr, *loadaction = nullptr, *pickslotaction = nullptr;
    QAction *screenshotaction = nullptr, *screenshotasaction = nullptr;
    QList<QAction*> slotactions;
    QList<std::pair<QAction*, bool tsettings::*>> recordactions;
    QList<QAction*> scaleactions;
    QList<QAction*> formatactions;
    QList<QAction*> channelactions;
    QTimer* inputtimer = nullptr;
    trecentroms recent;
    trecentroms recentstatelist;
    std::string startfile, startstate;
    std::span<const uint8_t> demoimage;
    std::filesystem::path settingspath;
    tsettings stored;
    int currentscale = 3;
    tpicturemessages* messages = nullptr;
    QSize freearea;      // a picture area of the user's own size, kept until a scale is chosen
    bool placed = false; // the window was shown: its place is worth keeping
    bool started = false;
    void recordwindowplace();
};

} // namespace yub
