// Rewind and reverse execution on the history of a running machine. The program's frame loop
// tells it where each frame starts (where a snapshot is taken when one is due) and which joypads
// the frame runs with; going back loads the newest snapshot before the place and replays the
// recorded frames from there, through the loop's own frame (runframe), so that cheats, the picture
// and the sound go as they went the first time.
#pragma once
#include "debugger/debuggercore.h"
#include "rewind/history.h"
#include "state/savestate.h"
#include <cstdint>
#include <functional>
#include <string>

namespace yub {

class tgb;

class trewinder {
  public:
    explicit trewinder(tgb& gb);
    ~trewinder();
    trewinder(const trewinder&) = delete;
    trewinder& operator=(const trewinder&) = delete;

    // The debugger whose step back, run back and back to frame start this history serves.
    void attachdebugger(tdebuggercore* core);

    // Off: nothing is kept and nothing goes back.
    void setenabled(bool on);
    bool enabled() const { return enabled_; }
    thistory history;

    // --- the frame loop's part ---
    // At the top of each frame, before its input is read and before anything of the loop changes
    // the machine.
    void beginframe();
    // Just before the frame runs: the joypads it runs with.
    void frameinput();
    // Runs one frame after beginframe and frameinput, as the loop does (the machine's frame and what
    // the loop does after it). Set by the loop; replays call it.
    std::function<void()> runframe;
    // After the machine's frame: a step back, run back or back to frame start the debugger asked
    // for is carried out (the debugger stops at the place inside this call). True when one was.
    bool afterframe();

    // --- going back ---
    // The machine as it was after `frames` fewer frames: at the start of that frame, with the
    // picture and the sound of the frame before it. Returns the frames gone back, fewer when the
    // history does not reach so far (0: nothing changed).
    int64_t rewind(int64_t frames);
    // The frame about to start (frames begun so far).
    int64_t frame() const { return next; }
    // How far back the history reaches, in frames from now.
    int64_t reach() const;

    // The history no longer leads to the machine (a ROM or a state loaded, a reset, an edit):
    // it starts afresh from the next frame. why: what the program says about it, kept for the
    // status line until the next cut.
    void cut(const std::string& why = {});
    const std::string& lastcut() const { return cutwhy; }
    // While linked to another machine, history is not kept at all (the other side cannot go back).
    void setblocked(bool on, const std::string& why);
    bool blocked() const { return blocked_; }

  private:
    std::vector<uint8_t> snapshotbytes();
    void load(const std::vector<uint8_t>& state);
    // Puts the machine at the start of frame f with its input applied: the newest snapshot at or
    // before f and the frames between replayed. False when the history does not hold frame f.
    bool restore(int64_t f);
    void applyinput(int64_t f);
    void quietly(const std::function<void()>& run);
    // Replays frame f from the start (restore first) with the debugger counting checks: returns
    // the count, or with a target, the target's index (-1 when the frame ended without meeting it).
    int64_t findpass(int64_t f, const tcheckpoint* target, bool hits);
    void seek(int64_t f, int64_t index, int32_t reason);
    void reverse(const tdebuggercore::treverserequest& r);

    // At a debugger stop: the machine as it stopped, to see whether the user changed it.
    void stopbegins();
    void stopends();
    std::vector<uint8_t> editables() const;
    std::vector<uint8_t> atstop;

    tgb& gb;
    tdebuggercore* core = nullptr;
    tmd5cache md5;
    bool enabled_ = true, blocked_ = false;
    int64_t next = 0;
    int64_t current = -1; // the frame running or last run
    bool replaying = false;
    std::string cutwhy;
};

} // namespace yub
