// The debugger core: decides before every instruction whether the machine must stop, and why.
//
// Access breakpoints stop before the access: the instruction is first run on a copy of the CPU (the
// shadow) whose reads and writes only test the watched ranges, so a hit leaves the machine with the
// instruction not yet run. The machine asks only while its debugstep flag is set, and the core sets
// that flag only while something can stop it: a machine without breakpoints runs at full speed.
//
// What sits on top (the desktop debugger window, yub-headless's script) implements tdebugfrontend:
// a stop hands it a tstopinfo and it returns once one of the core's commands has resumed the machine.
#pragma once
#include "core/gb.h"
#include "debugger/callstack.h"
#include "debugger/condition.h"
#include "debugger/gbview.h"
#include "debugger/sourcemap.h"
#include "debugger/symbols.h"
#include "debugger/tracelog.h"
#include "debugger/watches.h"
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yub {

enum tbreakreason : int32_t {
    reason_none = 0,
    reason_breakpoint = 1,
    reason_invalidopcode = 2,
    reason_tracing = 3,
    reason_user = 4,
    reason_access = 5,
    reason_haltbug = 6,
    reason_vram = 7,
    reason_oam = 8,
    reason_echo = 9,
    reason_wram = 10,
    reason_sram = 12,
    reason_mbc = 13,
    reason_lcdoff = 14,
    reason_inc16oam = 15,
    reason_stepout = 16,
    reason_sgbstart = 17,
    reason_hram = 18,
    reason_profiler = 19,
    reason_oamsprites = 20,
    reason_oamuninit = 21,
    reason_oamdmastart = 22,
    reason_oamdmabad = 23,
    reason_oamdmasim = 24,
    reason_gdmasim = 25,
    reason_nocaption = 26,
    reason_stepback = 27,
    reason_runback = 28,
    reason_framestart = 29,
};

// The text shown for a stop's reason ("accessing echo ram", ...).
std::string breakreasontext(int32_t reason);

enum tbreakkind : int32_t {
    kind_plain = 0,
    kind_conditional = 1,
    kind_ldbb = 4,
    kind_inc16oam = 5,
    kind_stepout = 6,
    kind_profiler = 8,
};

struct taccessbreakpoint {
    int32_t reason = reason_access;
    int32_t value = -1; // the byte read or written, -1 for any
    bool disabled = false;
    int32_t banklow = -1, bankhigh = -1; // banklow -1: any bank
    uint16_t startaddr = 0, endaddr = 0; // inclusive
    bool onread = false, onwrite = false, onexecute = false, onjump = false;
    bool internal = false; // a built-in check, not shown in the list
    std::function<bool(uint16_t)> readcheck;
    std::function<bool(uint16_t, uint8_t)> writecheck;
};

// The built-in checks and debug message switches, named as their settings.
struct tdebugsettings {
    bool DebugEcho = false;
    bool DebugSramBreak = false;
    bool DebugVRAMbreak = false;
    bool DebugMBCaddr = false;
    bool DebugWRAMbreak = false; // also needs the machine's tracking, switched on at power-on
    bool DebugHaltBugBreak = false;
    bool DebugDisableLCD = false;
    bool DebugSgbStartBreak = false;
    bool DebugOAMDMABreak = false;
    bool DebugSrcBrk = false;
    bool DebugInc16OAMBreak = false;
    bool DebugMsgFile = false;
    bool DebugMsgFileTS = false;
    bool DebugMsgWindow = false;
};

// Switches on the check of that name (echo, sram, vram, mbc, wram, haltbug, lcd, oamdma, ldbb,
// inc16) or all of them; false for an unknown name.
bool enablecheck(tdebugsettings& settings, std::string_view name);

// Which instruction addresses have run: one bit per byte of ROM, cartridge RAM, work RAM and HRAM.
class tpcprofiler {
  public:
    void size(uint32_t romsize, uint32_t ramsize, uint32_t wramsize);
    void clear();
    // True when the address is new and break mode is on; otherwise notes it.
    bool test(const tgb& gb, int bank, uint16_t address);
    // Whether the address has run since logging started (the code view's mark).
    bool seen(int wrambank, int bank, uint16_t address) const;
    bool breakmode = false;
    uint32_t seencount = 0;

  private:
    std::optional<uint64_t> bitindex(int wrambank, int bank, uint16_t address) const;
    std::vector<uint8_t> bits;
    uint32_t romsize_ = 0, ramsize_ = 0, wramsize_ = 0;
};

class tdebuggercore;

// Why the machine stopped, as the front end shows it.
struct tstopinfo {
    int32_t reason = 0;
    std::string text;     // breakreasontext(reason), or the caller's text
    uint16_t address = 0; // the current instruction
    int bank = -1;        // the bank mapped there, -1 for none
    std::string symbol;   // the symbol at or before the address, empty when none
    bool midinstruction = false;
    // For an access breakpoint or a check: the address the instruction was about to access (-1
    // for none, as for an execution breakpoint) and the bank there.
    int32_t accessaddress = -1;
    int accessbank = -1;
};

// Where the trace log writes and what it logs.
struct ttraceoptions {
    uint16_t low = 0x0000, high = 0xFFFF; // only instructions starting in this range
    // Starts when execution first reaches this address (and bank, -1 for any); none: at once.
    int32_t fromaddress = -1;
    int frombank = -1;
};

// Where the machine stands at a check, as a replay of the same frame finds it again.
struct tcheckpoint {
    uint32_t clock = 0, steptime = 0;
    uint16_t pc = 0;
    uint32_t clkopc = 0;
    bool halt = false;
    bool operator==(const tcheckpoint&) const = default;
};

// Going back: the history, which sits above the debugger, replays the machine from a snapshot
// with these modes of the core switched on. Every check then counts, from 0 at the snapshot.
struct treplay {
    enum tmode { off, find, seek } mode = off;
    int64_t count = 0;
    // find: the check to find (its index lands in found, and the frame is left there; -1 while
    // not found) and, with collecthits, the indices of the checks where the user's breakpoints
    // and checks would have stopped, with their reasons.
    tcheckpoint target;
    int64_t found = -1;
    bool collecthits = false;
    std::vector<std::pair<int64_t, int32_t>> hits;
    // seek: the check to stop at, and the reason given.
    int64_t stopat = -1;
    int32_t reason = 0;
};

enum treversekind { reverse_step, reverse_run, reverse_framestart };

class tdebugfrontend {
  public:
    virtual ~tdebugfrontend() = default;
    // The machine is stopped: runs until a command of the core resumes it (a window's nested loop,
    // a script). Returning while still stopped resumes as "Run".
    virtual void stopped(tdebuggercore& core, const tstopinfo& stop) = 0;
    // Once per instruction while animating: let the window repaint and take input.
    virtual void animating(tdebuggercore& core) { (void)core; }
    // A debug message for the message window.
    virtual void debugmessage(const std::string& text) { (void)text; }
    // A state file was loaded while the debugger was on (the window keeps its position for it).
    virtual void stateloaded(const std::string& file) { (void)file; }
};

class tdebuggercore : public tgbdebughooks {
  public:
    explicit tdebuggercore(tgb& gb);
    ~tdebuggercore() override;
    tdebuggercore(const tdebuggercore&) = delete;
    tdebuggercore& operator=(const tdebuggercore&) = delete;

    // --- the machine's hooks ---
    int breakcheck(std::string& description) override;
    void breakhandler(const std::string& description) override;
    void interrupttaken(int vector) override;
    void serialbyte(uint8_t sent, uint8_t received, bool internal) override;
    void flowinstruction() override;
    // Told of every byte the serial port exchanged (the packet window's link log); unset: nothing.
    std::function<void(uint8_t sent, uint8_t received, bool internal)> seriallog;

    // Reason of a stop before the current instruction, 0 for none.
    int32_t checkinstruction();
    // The shadow CPU's accesses; also used to simulate DMA transfers. Nothing is written.
    uint8_t readcheck(uint16_t address);
    void writecheck(uint16_t address, uint8_t value);

    // --- breakpoints ---
    // Newest first; after changing them, rebuildmaps.
    std::list<tbreakpoint>& breakpoints() { return breakpoints_; }
    std::list<taccessbreakpoint>& accessbreakpoints() { return access_; }
    tbreakpoint& addbreakpoint(const tbreakpoint& bp);
    taccessbreakpoint& addaccessbreakpoint(const taccessbreakpoint& ab);
    void rebuildmaps();
    void rebuildaccessmaps();
    void applyexceptionsettings();
    void deletetemporary();
    void deletekind(int32_t kind);
    void deleteall();
    void disableall();
    void disableallaccess();
    // Whether the code view marks the line: a non-temporary breakpoint in this 16-byte block.
    bool markedblock(uint16_t address) const { return markmap[address >> 4] != 0; }

    // Memory of any bank without side effects.
    uint8_t debugread(int bank, uint16_t address, bool quiet) const {
        return view.read(bank, address, quiet);
    }
    // The bank of an address for bank matching, -1 where none applies.
    int bankof(uint16_t address) const;

    // --- the controller's commands (each resumes the machine) ---
    void stopmachine(const std::string& text, int32_t reason);
    void breaknext(int32_t reason);
    void resume() { stopped_ = false; }
    void run();
    void trace();
    void nextline();
    void runtocursor(int bank, uint16_t address);
    void stepout();
    void animate();
    // Steps by source line (with debug information loaded and the PC on a line of C): over runs
    // until another line of this function or its caller starts, stepping over calls; in also stops
    // at the first line of a C function it enters; out runs until the function returns. Whatever
    // is entered that has no line of its own (an interrupt, an assembly routine) is stepped out of.
    // Without a line at the PC they step by instruction (over: nextline, in: trace). Follows the
    // call stack for it.
    enum tlinestep { linestep_over, linestep_in, linestep_out };
    void stepline(tlinestep mode);
    // Adds a plain breakpoint at the address and bank, or removes the one there. True when added.
    // With the ld b,b check on, an ld b,b there becomes a nop instead (in the ROM image without
    // counting as an edit of the ROM).
    bool togglebreakpoint(int bank, uint16_t address);

    // --- state loads while stopped ---
    // A state cannot replace the machine in the middle of its frame, where the stop loop runs: the
    // load is remembered, the machine leaves its frame before the current instruction, the driver
    // loads the state through stateloader and the machine stops again before the loaded state's
    // first instruction. Resumes the machine.
    void schedulestateload(const std::string& file, int flag);
    bool stateloadscheduled() const { return scheduled.pending; }
    // The driver's part, between frames: loads the remembered state. Throws std::logic_error when
    // called while stopped or with nothing remembered.
    void doscheduledloadstate();
    std::function<bool(const std::string& file, int flag)> stateloader;

    // --- going back ---
    // Step back (to the check before this one), run back (to the last check before this one where
    // a breakpoint or a check would have stopped) and back to the start of the frame. The machine
    // leaves its frame and the history, between frames, replays it to the place and stops there.
    // False (and nothing happens) while no history is attached.
    bool reverse(treversekind kind);
    bool reversescheduled() const { return reversing.pending; }
    // For the history: the command asked for and where the machine stood, taken once.
    struct treverserequest {
        bool pending = false;
        treversekind kind = reverse_step;
        tcheckpoint from;
    };
    treverserequest takereverse() { return std::exchange(reversing, {}); }
    // Set by the part that keeps the history: whether it can go back at all now, and told when a
    // stop begins (true) and ends (false), to find edits made at the stop.
    std::function<bool()> canreverse;
    std::function<void(bool stopped)> historyhook;
    tcheckpoint checkpoint() const;
    // The history's replay; beginreplay switches stepping on for it, endreplay back as it was.
    treplay replay;
    void beginreplay(treplay::tmode mode);
    void endreplay();
    // After the machine was put back: the stack followed so far no longer holds.
    void machinereplaced();

    // --- profiler ---
    void startprofiler(bool breakmode);
    void stopprofiler() { deletekind(kind_profiler); }
    tpcprofiler profiler;

    bool isstopped() const { return stopped_; }
    bool isanimating() const { return animating_; }
    bool debugmode() const { return gb.sched.debugstep != 0; }
    uint16_t currentpc() const { return currentaddress; }

    // --- call stack ---
    // Follows CALL, RST, interrupt entries and returns while on. Off costs nothing; on, the machine
    // asks about calls and returns only (the CPU stops before those opcodes).
    void trackcallstack(bool on);
    bool trackingcallstack() const { return trackcalls; }
    // The frames now, outermost first (those SP has passed dropped). Empty while not tracking.
    const std::vector<tcallframe>& callstack();
    // The call stack as text, innermost first: "#0 0213 0003+draw_score", then for each frame its
    // return site, "#1 01A6 0010+update (call to 0210 draw_score at 01A3)".
    std::vector<std::string> backtrace();
    // For a word on the stack that is a return address (the instruction before it a CALL or RST):
    // "return to 01A6 0010+update after call to draw_score"; empty for any other word.
    std::string returnsite(uint16_t word) const;

    // --- watches ---
    twatchlist watches;
    std::vector<std::string> watchlines() { return watches.lines(context()); }

    // --- trace log ---
    // Opens the file and starts logging (or arms the start, with options.fromaddress). False with
    // the reason in error when the file cannot be created.
    bool starttrace(const std::filesystem::path& file, const ttraceoptions& options, std::string& error);
    // Ends the log; false when writing it failed.
    bool stoptrace();
    bool tracing() const { return tracelog.isopen(); }
    uint64_t tracedlines() const { return tracelog.lines(); }

    // --- address texts ---
    // What expressions, conditions and address texts read: the machine, the symbols and the notices.
    tevalcontext context() { return {view, &symbols, &notices}; }
    // An address as shown everywhere: "C01F" or, when a symbol is set there, "C01F (frame_lo)";
    // a near symbol ("C021 (0002+frame_lo)") with near.
    std::string addresstext(int bank, uint16_t address, bool near = false) const;

    tgb& gb;
    tgbview view;
    tsymboltable symbols;
    // Source lines, functions and C variables from the tool chain's debug file, when one was read.
    tdebuginfo debuginfo;
    tnotices notices;
    tdebugsettings settings;
    tdebugfrontend* frontend = nullptr;
    // Called with true when the machine stops (not at each step of an animation) and with false when
    // it runs again; the cheats take their ROM patches out meanwhile.
    std::function<void(bool stopped)> stophook;
    // The ROM image in memory was changed through the debugger (memory edits, the assembler) since
    // it was loaded: a state load that would reload it asks first.
    bool rommodified = false;
    // Where "debugmsg.txt" and the numbered message files go: the program's folder, which the
    // front end sets (programfolder()); empty writes to the current folder.
    std::filesystem::path messagedir;
    // Messages waiting for the message window (kept while no front end takes them).
    std::vector<std::string> pendingmessages;

  private:
    bool matchesbank(int32_t low, int32_t high, uint16_t address) const;
    bool patchsourcebreak(int bank, uint16_t address);
    bool shadowneeded() const;
    void runshadow(bool midinstruction);
    bool accesshit(const taccessbreakpoint& ab, uint16_t address, bool fetch, int value) const;
    void checkjump(uint16_t target);
    int32_t executiontest();
    int32_t stepouttest(std::list<tbreakpoint>::iterator& it);
    bool inc16oam(uint8_t op) const;
    void debugmessageat(uint16_t address);
    void writemessage(const std::string& text);
    void notewrite(uint16_t address, uint8_t value);
    bool uninitedread(uint16_t address) const;
    void addcheck(int32_t reason, uint16_t start, uint16_t end, bool read, bool write,
                  std::function<bool(uint16_t)> rc, std::function<bool(uint16_t, uint8_t)> wc);
    void addoamdmachecks();
    void updatedmasimulation();
    bool oamdmastart(uint8_t value);
    bool oamdmawindowhit(uint16_t address);
    void simulatecopy(uint16_t source, uint16_t dest, int count, bool readvram);
    static uint8_t shadowread(void* obj, uint16_t address);
    static void shadowwrite(void* obj, uint16_t address, uint8_t value);

    std::list<tbreakpoint> breakpoints_;
    std::list<taccessbreakpoint> access_;
    std::array<uint8_t, 4096> execmap{}, markmap{}, readmap{}, writemap{};
    bool jumpwatch = false;
    bool anyaccess = false; // an enabled access breakpoint: the shadow must run
    int32_t breakreason = 0;
    cpustate shadowcpu;
    pagetable shadowpages{};
    bool insimulation = false;
    bool stopped_ = false, animating_ = false;
    int32_t lastreason = 0;
    int32_t illegalat = -1; // where the invalid opcode was last reported: the CPU locks on it
    uint32_t dmawindowend = 0;
    bool dmawindowopen = false;
    uint32_t messagerun = 0;
    // Where the last access check hit, for the stop's report.
    int32_t hitaddress = -1;
    // Call stack: what the instruction being checked will do, applied once it has run (a stop
    // before a CALL must not show the frame yet).
    bool notecallstack(uint16_t pc, uint8_t op); // false: no frame entered or left
    void settlecallstack();
    void applycallevent();
    bool trackcalls = false;
    tcallstack calls;
    struct {
        bool pending = false, isreturn = false;
        uint32_t clock = 0;
        uint16_t sp = 0;
        tcallframe frame;
    } callevent;
    // Trace log.
    void traceinstruction(uint16_t pc, bool mid);
    ttracelog tracelog;
    ttraceoptions traceoptions;
    bool tracearmed = false; // waiting for traceoptions.fromaddress
    struct {
        bool pending = false;
        std::string file;
        int flag = 0;
    } scheduled;
    treverserequest reversing;
    int replaycheck(std::string& description);
    // A step by source line in progress.
    bool linestepgoes(int32_t reason);
    struct {
        bool active = false;
        tlinestep mode = linestep_over;
        size_t depth = 0;
        std::string file;
        int line = 0;
        uint64_t steps = 0;
    } linestep;
};

} // namespace yub
