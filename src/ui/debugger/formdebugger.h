// The debugger window: a frame around the code, memory, register and stack views, with the menus
// of the debugger's commands. It is the debugger core's front end: a stop runs a nested event loop
// here until a command resumes the machine. Memory changes only through debugwrite.
#pragma once
#include "debugger/debugedit.h"
#include "debugger/disasmtables.h"
#include "debugger/listing.h"
#include "ui/debugger/scroller.h"
#include <QMainWindow>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QAction;
class QTimer;

namespace yub {

class tsettingsloop;
struct tcheat;
class tscrollerasm;
class tscrollermemmap;
class tscrollerregs;
class tscrollerstack;
class tcpumetercontrol;
class tsplitbar;
class TFormiomap;
class TFormvram;
class TFormbreakpoints;
class TFormaccessbreakpoints;
class TFormdebugmessages;
class TFormjoypads;
class TFormsgbpackets;
class TFormcallstack;
class TFormwatches;

struct tbookmark {
    int address = -1; // -1: not set
    int bank = -1;
};

class TFormdebugger : public QMainWindow, public tdebugfrontend {
    Q_OBJECT
  public:
    // mainwindow receives the keys of the game while the machine runs.
    TFormdebugger(tsettingsloop& loop, QWidget* mainwindow = nullptr);
    ~TFormdebugger() override;

    // --- tdebugfrontend ---
    void stopped(tdebuggercore& core, const tstopinfo& stop) override;
    void animating(tdebuggercore& core) override;
    void debugmessage(const std::string& text) override;

    // --- what the views read ---
    tdebuggercore& core();
    tsettingsloop& loop;
    tdebugedit edit;
    tdisasmtables tables;
    tlisting listing;
    tdebugcolors colors;
    std::array<bool, 256> printable{};
    uint16_t currentpc = 0;
    int viewbank(uint16_t address) const { return edit.viewbank(address); }
    // The bank a breakpoint at the address names: the shown bank, none where memory has no banks
    // (the fixed work RAM), as the core compares them.
    int breakbank(uint16_t address) const {
        return (address >= 0xC000 && address < 0xFE00 && !(address & 0x1000)) ? -1 : viewbank(address);
    }
    // 0 none, 1 an enabled user breakpoint at the bank and address, 2 a disabled one.
    int breakpointat(int bank, uint16_t address);
    int bookmarkat(int bank, uint16_t address) const;
    bool lowercasehex() const { return lowerhex; }
    // The views take keys while the machine is stopped here, or while no ROM is loaded.
    bool viewslive() const;
    bool isstopped() const { return instoploop; }
    // Stops shown so far.
    int64_t stopcount() const { return stops; }
    void setstatus(const QString& text);
    QString statustext() const;

    tscrollerasm* codeview() { return code; }
    tscrollermemmap* memoryview() { return memory; }
    tscrollerregs* registerview() { return registers; }
    tscrollerstack* stackview() { return stack; }

    // --- window state ---
    std::array<tbookmark, 10> bookmarks;
    std::vector<int> navhistory; // bit 16 set: a position of the memory view
    uint8_t erasevalue = 0xFF;
    int insertsize = 0;
    std::string pendingtext;
    double splitratio = 0.66;

    // --- operations ---
    void setviewbank(uint16_t address, int bank);
    void debugwrite(uint32_t address, uint8_t value);
    void refreshviews();
    void redrawviews();
    void updatewindow();
    // A new machine state came from outside (a ROM or a state was loaded): the viewers start over.
    void machinechanged();
    // After an edit in another window: the views follow without moving their cursors.
    void updatekeepingposition();
    // The I/O map, made the first time it is needed.
    TFormiomap& iomapwindow();
    // The VRAM viewer, made the first time it is needed.
    TFormvram& vramwindow();
    // The breakpoint lists, the debug messages and the held joypad buttons, each made the first
    // time it is needed.
    TFormbreakpoints& breakpointswindow();
    TFormaccessbreakpoints& accessbreakpointswindow();
    TFormdebugmessages& debugmessageswindow();
    TFormjoypads& joypadswindow();
    // The call stack (followed while it is open) and the watches.
    TFormcallstack& callstackwindow();
    TFormwatches& watcheswindow();
    // The Super Game Boy's packets (and, with logging on, the link port's bytes) as they come.
    TFormsgbpackets& sgbpacketswindow();
    void setlinklogging(bool on);
    void setpc(uint16_t address, int bank);
    // Font, colours, line height and the live timer from the active settings.
    void applyoptions();
    // All the window takes from the settings, geometry included: once they are read at start.
    void takesettings();
    void updatecaption();

    // --- commands (the menus and keys call these) ---
    void cmdrun();
    void cmdtrace();
    void cmdnextline();
    void cmdruntocursor();
    void cmdstepout();
    // Step back, run back, back to frame start: the history replays the machine to the place.
    void cmdreverse(treversekind kind);
    void cmdstepline(int mode); // a tdebuggercore::tlinestep
    // "Load debug files...": SDCC's ".cdb" and ".noi", RGBDS's ".map", symbol files (".sym"); what cannot be
    // read is said in a box.
    void loaddebugfiles(const std::vector<std::filesystem::path>& files);
    void cmdanimate();
    void cmdtogglebreakpoint();
    void cmdgoto();
    void cmdmodify(tscroller* from, const std::string& typed);
    void cmdsearch();
    void cmdcontinuesearch();
    // Memory: asks for bytes, a text or a value and finds it after the memory view's cursor; then
    // the next or previous match.
    void cmdsearchmemory();
    void cmdfindinmemory(bool forward);
    void cmdevaluate();
    void cmdjumptocursor();
    void cmdcallcursor();
    void cmdjumpsp();
    void cmdreset();
    void cmdfixchecksums();
    bool cmdsaveromas(const std::string& file);
    void cmdsavedump(const std::string& file);
    void cmdsaveasm(const std::string& file);
    void cmdfillarea();
    void cmdseterasevalue();
    void cmdcopydata();
    void cmdinsertsize();
    void cmdeditregister(int line);
    void cmdsetaccessbreakpoint();
    // The memory view's cursor byte held at a value by a RAM cheat, or let go again.
    void cmdfreeze();
    // The enabled RAM cheat that holds the address, if any.
    const tcheat* frozencheat(uint16_t address) const;
    void cmdmodifystack();
    void cmdstackgo(bool code);
    void cmdstop();
    // The trace log: every instruction run from now on to the file, until stopped; false (with a
    // box) when the file cannot be made.
    bool cmdstarttrace(const std::string& file);
    void cmdstoptrace();
    void togglesymbols();
    void togglebookmark(int n);
    void gotobookmark(int n);
    void nextbookmark(bool forward);
    void follow();
    void goback();
    void insertdelete(bool insert);
    // A menu entry by its text (without "&"), for the tests and the main window.
    QAction* action(const QString& text) const;
    // Asked before the ROM image with edits is given up; true to go on.
    bool confirmromchanges();

    // What the main window does for the window (unset: the entries do nothing).
    std::function<void()> openromdialog, openoptions, opencheats, opencheatsearch, openslotpicker;
    // The cheat list changed here (a freeze): the cheat window follows.
    std::function<void()> cheatschanged;

    // The flags' check boxes.
    std::array<QCheckBox*, 4> flagboxes{};

  signals:
    // The VRAM viewer and the I/O map follow every update of the window.
    void updated();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildviews();
    void buildmenus();
    void layoutviews();
    void giveupshortcuts(bool give);
    void writeflags();
    tscroller* focusedview();
    bool passkey(QKeyEvent* event, bool down);
    void runcommand(const std::function<void()>& command, bool stepping);
    std::string proposedname(const std::string& extension) const;
    void writebytes(uint16_t at, const std::vector<uint8_t>& bytes, tscroller* movecursor);

    QWidget* mainwindow;
    std::unique_ptr<TFormiomap> iomap;
    std::unique_ptr<TFormvram> vram;
    std::unique_ptr<TFormbreakpoints> bpwindow;
    std::unique_ptr<TFormaccessbreakpoints> accesswindow;
    std::unique_ptr<TFormdebugmessages> messages;
    std::unique_ptr<TFormjoypads> joypads;
    std::unique_ptr<TFormsgbpackets> sgbpackets;
    std::unique_ptr<TFormcallstack> callstackform;
    std::unique_ptr<TFormwatches> watchesform;
    void refreshbreakpointwindows();
    QWidget* central = nullptr;
    tscrollerasm* code = nullptr;
    tscrollermemmap* memory = nullptr;
    tscrollerregs* registers = nullptr;
    tscrollerstack* stack = nullptr;
    tcpumetercontrol* meter = nullptr;
    tsplitbar* splitbar = nullptr;
    QLabel* status = nullptr;
    QLabel* screenpanel = nullptr; // the game's picture with "DebugScreen"
    QTimer* livetimer = nullptr;
    QMenu* popup = nullptr;
    QAction* forcecodeaction = nullptr;
    QAction* forcevisibleaction = nullptr;
    std::vector<std::pair<QAction*, QKeySequence>> fkeyactions;
    std::string stopreason;
    std::string searchtext, memorysearch, tracefile;
    bool instoploop = false, stepping = false, lowerhex = false, exiting = false;
    bool updatingflags = false;
    int64_t stops = 0;
};

} // namespace yub
