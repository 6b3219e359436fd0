#include "rewind/rewinder.h"
#include "cart/mbcbase.h"
#include "core/gb.h"
#include <algorithm>

namespace yub {

namespace {

// No check ever stands at this clock (the clock has 31 bits): a replay looking for it counts the
// whole frame and stops nowhere.
constexpr tcheckpoint nowhere{0xFFFFFFFF, 0, 0, 0, false};

// The name the snapshots carry in place of a ROM file: they are loaded into the machine they were
// taken from.
const std::string snapshotname = "history";

} // namespace

trewinder::trewinder(tgb& machine) : gb(machine) {}

trewinder::~trewinder() { attachdebugger(nullptr); }

void trewinder::attachdebugger(tdebuggercore* c) {
    if (core) core->canreverse = nullptr, core->historyhook = nullptr;
    core = c;
    if (!core) return;
    core->canreverse = [this] { return enabled_ && !blocked_ && current >= 0 && !history.empty(); };
    core->historyhook = [this](bool stopped) { stopped ? stopbegins() : stopends(); };
}

// What the debugger's edits reach: the registers, every RAM (all banks), the I/O registers as read,
// the banks mapped, and whether the ROM image was written. Not the whole state: the commands that
// resume the machine arm the scheduler, which a state holds too.
std::vector<uint8_t> trewinder::editables() const {
    std::vector<uint8_t> v;
    v.reserve(0x10000 + 0x200);
    const std::span<const uint8_t> memory(gb.mem, 0x10000);
    v.insert(v.end(), memory.begin(), memory.end());
    v.insert(v.end(), gb.palram.begin(), gb.palram.end());
    for (uint32_t a = 0xFF00; a < 0xFF80; ++a) v.push_back(gb.debugread(uint16_t(a)));
    cpustate c = gb.cpu;
    packflags(c);
    for (uint16_t r : {c.AF(), c.BC(), c.DE(), c.HL, c.SP, c.PC})
        v.push_back(uint8_t(r)), v.push_back(uint8_t(r >> 8));
    v.push_back(c.IME);
    v.push_back(c.HALT);
    if (auto* mbc = dynamic_cast<tcartmbcbase*>(gb.cart())) {
        v.insert(v.end(), mbc->ram(), mbc->ram() + mbc->ramsize);
        for (uint16_t a : {0x0000, 0x4000, 0xA000}) v.push_back(uint8_t(mbc->getbank(a)));
    }
    v.push_back(core->rommodified);
    return v;
}

void trewinder::stopbegins() {
    if (enabled_ && !blocked_ && !history.empty()) atstop = editables();
}

// Memory, registers or banks written through the debugger: the recorded frames no longer lead to
// this machine. Going back is taken as going back to before the edit.
void trewinder::stopends() {
    if (atstop.empty()) return;
    const bool edited = !core->reversescheduled() && editables() != atstop;
    atstop.clear();
    if (edited) cut("the debugger changed the machine");
}

void trewinder::setenabled(bool on) {
    enabled_ = on;
    if (!on) history.clear();
}

void trewinder::setblocked(bool on, const std::string& why) {
    if (on == blocked_) return;
    blocked_ = on;
    history.clear();
    if (on) cutwhy = why;
}

void trewinder::cut(const std::string& why) {
    history.clear();
    current = -1;
    cutwhy = why;
}

// A movie's frame goes with the snapshot, in a chunk of its own that the machine does not read.
constexpr char moviechunk[] = "historymovie";

std::vector<uint8_t> trewinder::snapshotbytes() {
    std::vector<uint8_t> state = savestatebytes(gb, md5, snapshotname);
    if (const tgbmovie* m = gb.movie(); m && m->position() >= 0) {
        tchunkbuffer w;
        w.bytes = std::move(state);
        w.writeint(moviechunk, int32_t(m->position()), 4);
        state = std::move(w.bytes);
    }
    return state;
}

void trewinder::load(const std::vector<uint8_t>& state) {
    loadstatebytes(state, gb, md5, snapshotname, true, load_intocurrent);
    if (tgbmovie* m = gb.movie())
        for (const tchunk& c : splitchunks(state.data(), state.size()))
            if (c.name == moviechunk) m->seek(tloadstate(c).readlongint());
    if (core) core->machinereplaced();
}

void trewinder::beginframe() {
    current = next++;
    if (!enabled_ || blocked_ || replaying) return;
    if (history.beginframe(current)) history.addsnapshot(snapshotbytes());
}

void trewinder::frameinput() {
    if (!enabled_ || blocked_ || replaying) return;
    tframeinput in{};
    std::copy(gb.joypad.keystate.begin(), gb.joypad.keystate.end(), in.begin());
    std::copy(gb.joypad.moviepads.begin(), gb.joypad.moviepads.end(), in.begin() + 8);
    history.setinput(in);
}

void trewinder::applyinput(int64_t f) {
    const tframeinput& in = history.input(f);
    if (gb.joypad.movieactive) {
        std::copy(in.begin() + 8, in.end(), gb.joypad.moviepads.begin());
        return;
    }
    for (int pad = 0; pad < 8; ++pad)
        for (int button = 0; button < 8; ++button) gb.setkey(pad, button, in[size_t(pad)] >> button & 1);
}

int64_t trewinder::reach() const {
    if (history.empty()) return 0;
    return next - std::max(history.firstframe(), history.snapshotframe(0));
}

bool trewinder::restore(int64_t f) {
    if (history.empty() || f > history.lastframe() || f < history.firstframe()) return false;
    const size_t i = history.snapshotbefore(f);
    if (i == history.snapshots()) return false;
    load(history.snapshot(i));
    quietly([&] {
        for (int64_t g = history.snapshotframe(i); g < f; ++g) {
            applyinput(g);
            if (runframe) runframe();
        }
    });
    applyinput(f);
    return true;
}

// Frames run again as they ran, without stopping at the debugger's breakpoints: counted in the
// core's replay mode where something could stop the machine, at full speed otherwise.
void trewinder::quietly(const std::function<void()>& run) {
    const bool watched = core && core->debugmode();
    if (watched) {
        core->replay.target = nowhere;
        core->replay.collecthits = false;
        core->beginreplay(treplay::find);
    }
    replaying = true;
    run();
    replaying = false;
    if (watched) core->endreplay();
}

int64_t trewinder::rewind(int64_t frames) {
    if (!enabled_ || blocked_ || history.empty() || frames <= 0) return 0;
    const int64_t earliest = std::max(history.firstframe(), history.snapshotframe(0));
    const int64_t to = std::max(next - frames, earliest);
    if (to >= next) return 0;
    // The frame before the place runs again for its picture and its sound, where the history
    // holds it; at the history's very start the machine is all there is.
    if (to > earliest) {
        restore(to - 1);
        quietly([&] {
            if (runframe) runframe();
        });
    } else {
        restore(to);
        // The input of the frame is applied again when it runs.
    }
    const int64_t gone = next - to;
    history.truncateafter(to - 1);
    next = to;
    current = to - 1;
    return gone;
}

bool trewinder::afterframe() {
    if (!core || !core->reversescheduled()) return false;
    // A stop the replay reaches may ask to go back again.
    while (core->reversescheduled()) reverse(core->takereverse());
    return true;
}

int64_t trewinder::findpass(int64_t f, const tcheckpoint* target, bool hits) {
    if (!restore(f)) return -1;
    core->replay.target = target ? *target : nowhere;
    core->replay.collecthits = hits;
    core->beginreplay(treplay::find);
    replaying = true;
    if (runframe) runframe();
    replaying = false;
    const int64_t result = target ? core->replay.found : core->replay.count;
    core->replay.mode = treplay::off; // the hits stay for the caller
    core->rebuildmaps();
    return result;
}

void trewinder::seek(int64_t f, int64_t index, int32_t reason) {
    restore(f);
    history.truncateafter(f);
    next = f + 1;
    current = f;
    core->beginreplay(treplay::seek);
    core->replay.stopat = std::max<int64_t>(index, 0);
    core->replay.reason = reason;
    if (runframe) runframe();
    if (core->replay.mode != treplay::off) core->endreplay();
}

void trewinder::reverse(const tdebuggercore::treverserequest& r) {
    const int64_t f = current;
    const int64_t earliest = history.empty() ? f : std::max(history.firstframe(), history.snapshotframe(0));
    const bool before = f - 1 >= earliest;
    const int64_t k = findpass(f, &r.from, r.kind == reverse_run);
    if (k < 0) return seek(f, 0, reason_framestart); // the replay never met the machine again
    switch (r.kind) {
        case reverse_step:
            if (k > 0) return seek(f, k - 1, reason_stepback);
            if (before) return seek(f - 1, findpass(f - 1, nullptr, false) - 1, reason_stepback);
            return seek(f, 0, reason_stepback);
        case reverse_framestart:
            if (k > 0 || !before) return seek(f, 0, reason_framestart);
            return seek(f - 1, 0, reason_framestart);
        case reverse_run: {
            for (int64_t g = f; g >= earliest; --g) {
                if (g != f) findpass(g, nullptr, true);
                const auto& hits = core->replay.hits;
                if (!hits.empty()) {
                    const auto [index, reason] = hits.back();
                    return seek(g, index, reason);
                }
            }
            return seek(earliest, 0, reason_runback);
        }
    }
}

} // namespace yub
