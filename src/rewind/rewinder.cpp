#include "rewind/rewinder.h"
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

trewinder::~trewinder() {
    if (core) core->canreverse = nullptr;
}

void trewinder::attachdebugger(tdebuggercore* c) {
    if (core) core->canreverse = nullptr;
    core = c;
    if (core) core->canreverse = [this] { return enabled_ && !blocked_ && current >= 0 && !history.empty(); };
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

std::vector<uint8_t> trewinder::snapshotbytes() { return savestatebytes(gb, md5, snapshotname); }

void trewinder::load(const std::vector<uint8_t>& state) {
    loadstatebytes(state, gb, md5, snapshotname, true, load_intocurrent);
    if (core) core->machinereplaced();
}

void trewinder::beginframe() {
    current = next++;
    if (!enabled_ || blocked_ || replaying) return;
    if (history.beginframe(current)) history.addsnapshot(snapshotbytes());
}

void trewinder::frameinput() {
    if (!enabled_ || blocked_ || replaying) return;
    history.setinput(gb.joypad.keystate);
}

void trewinder::applyinput(int64_t f) {
    const tframeinput& in = history.input(f);
    for (int pad = 0; pad < int(in.size()); ++pad)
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
    // The frames between run as they ran, without stopping at the debugger's breakpoints.
    replaying = true;
    if (core && history.snapshotframe(i) < f) {
        core->replay.target = nowhere;
        core->replay.collecthits = false;
        core->beginreplay(treplay::find);
    }
    for (int64_t g = history.snapshotframe(i); g < f; ++g) {
        applyinput(g);
        if (runframe) runframe();
    }
    if (core && core->replay.mode != treplay::off) core->endreplay();
    replaying = false;
    applyinput(f);
    return true;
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
        replaying = true;
        if (runframe) runframe();
        replaying = false;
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
