#include "rewind/history.h"
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace yub {

// The contexts are kept from one snapshot to the next: making one costs more than a small frame.
struct thistory::tzstd {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ~tzstd() {
        ZSTD_freeCCtx(c);
        ZSTD_freeDCtx(d);
    }
};

namespace {

// A fast level: the differences are mostly runs of zeros, and a frame's budget is a few
// microseconds. Faster ones grow the history more than they save (a minute of a game: 1.5 MiB at
// level 1, 1.7 MiB here, 2.3 MiB at -20, 0.2 us a frame faster).
constexpr int level = -5;

// Into a buffer kept for it, then copied at its size: one small block a snapshot.
void pack(ZSTD_CCtx* c, std::span<const uint8_t> in, std::vector<uint8_t>& buffer,
          std::vector<uint8_t>& out) {
    buffer.resize(ZSTD_compressBound(in.size()));
    const size_t n = ZSTD_compressCCtx(c, buffer.data(), buffer.size(), in.data(), in.size(), level);
    if (ZSTD_isError(n)) throw std::runtime_error(std::string("history: ") + ZSTD_getErrorName(n));
    out.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
}

void unpack(ZSTD_DCtx* d, const std::vector<uint8_t>& in, size_t size, std::vector<uint8_t>& out) {
    out.resize(size);
    const size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), in.data(), in.size());
    if (ZSTD_isError(n) || n != size) throw std::runtime_error("history: a snapshot does not unpack");
}

// The difference of a snapshot against its key; where the snapshot is longer, its own bytes.
// Eight bytes at a time: this runs once a frame over the whole machine.
void exclusiveor(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i) out[i] = uint8_t(a[i] ^ b[i]);
}

void difference(std::span<const uint8_t> state, const std::vector<uint8_t>& key, std::vector<uint8_t>& out) {
    out.resize(state.size());
    const size_t common = std::min(state.size(), key.size());
    exclusiveor(out.data(), state.data(), key.data(), common);
    std::copy(state.begin() + std::ptrdiff_t(common), state.end(), out.begin() + std::ptrdiff_t(common));
}

} // namespace

thistory::thistory(const thistorylimits& limits) : zstd(std::make_unique<tzstd>()) { setlimits(limits); }
thistory::~thistory() = default;

void thistory::setlimits(const thistorylimits& limits) {
    const bool regroup = limits.interval != limits_.interval || limits.keyevery != limits_.keyevery;
    limits_ = limits;
    limits_.interval = std::max(limits_.interval, 1);
    limits_.keyevery = std::max(limits_.keyevery, 1);
    if (regroup) clear();
    droptobudget();
}

void thistory::clear() {
    entries.clear();
    inputs.clear();
    inputfirst = 0;
    pendingframe = -1;
    sincesnapshot = ingroup = 0;
    key.clear();
    readkeyframe = -1;
    held = 0;
}

bool thistory::beginframe(int64_t frame) {
    if (!inputs.empty() && frame != lastframe() + 1) {
        if (frame > lastframe() || frame < inputfirst)
            clear();
        else
            truncateafter(frame - 1);
    }
    if (inputs.empty()) inputfirst = frame;
    inputs.push_back({});
    held += sizeof(tframeinput);
    const bool wanted = entries.empty() || ++sincesnapshot >= limits_.interval;
    pendingframe = wanted ? frame : -1;
    return wanted;
}

void thistory::addsnapshot(std::span<const uint8_t> state) {
    if (pendingframe < 0) throw std::logic_error("history: a snapshot no frame asked for");
    tentry e{pendingframe, false, uint32_t(state.size()), {}};
    pendingframe = -1;
    sincesnapshot = 0;
    if (entries.empty() || ingroup >= limits_.keyevery || key.empty()) {
        e.key = true;
        ingroup = 0;
        key.assign(state.begin(), state.end());
        pack(zstd->c, state, packbuffer, e.packed);
        if (readkeyframe == e.frame) readkeyframe = -1;
    } else {
        difference(state, key, scratch);
        pack(zstd->c, scratch, packbuffer, e.packed);
    }
    ++ingroup;
    // The snapshot as made, the compressor's bound for it, and the contexts.
    working = ZSTD_compressBound(state.size()) + packbuffer.capacity() + ZSTD_sizeof_CCtx(zstd->c) +
              ZSTD_sizeof_DCtx(zstd->d);
    held += cost(e);
    entries.push_back(std::move(e));
    droptobudget();
}

void thistory::droptobudget() {
    // The newest group stays whatever it costs: without it there would be nothing to go back to.
    // A sixteenth of the budget is left to the allocator: its headers, and the blocks freed by the
    // groups that went but not yet taken again by the ones that came.
    while (bytes() > limits_.budget - limits_.budget / 16) {
        size_t end = 1;
        while (end < entries.size() && !entries[end].key) ++end;
        if (end >= entries.size()) break;
        for (size_t i = 0; i < end; ++i) held -= cost(entries[i]);
        entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(end));
        // The inputs before the oldest snapshot have nothing to be replayed from.
        while (!inputs.empty() && inputfirst < entries.front().frame) {
            inputs.pop_front();
            ++inputfirst;
            held -= sizeof(tframeinput);
        }
    }
}

void thistory::truncateafter(int64_t frame) {
    if (inputs.empty()) return;
    if (frame < inputfirst) return clear();
    while (!entries.empty() && entries.back().frame > frame) {
        held -= cost(entries.back());
        entries.pop_back();
    }
    while (!inputs.empty() && lastframe() > frame) {
        inputs.pop_back();
        held -= sizeof(tframeinput);
    }
    pendingframe = -1;
    if (entries.empty()) return clear();
    // The group goes on from its last snapshot: the key is the one it was built on.
    size_t k = entries.size() - 1;
    while (!entries[k].key) --k;
    ingroup = int32_t(entries.size() - k);
    sincesnapshot = int32_t(lastframe() - entries.back().frame);
    unpack(zstd->d, entries[k].packed, entries[k].size, key);
}

size_t thistory::snapshotbefore(int64_t frame) const {
    auto it = std::upper_bound(entries.begin(), entries.end(), frame,
                               [](int64_t f, const tentry& e) { return f < e.frame; });
    return it == entries.begin() ? entries.size() : size_t(it - entries.begin() - 1);
}

std::vector<uint8_t> thistory::snapshot(size_t i) const {
    const tentry& e = entries.at(i);
    std::vector<uint8_t> out;
    if (e.key) {
        unpack(zstd->d, e.packed, e.size, out);
        return out;
    }
    size_t k = i;
    while (!entries[k].key) --k;
    if (readkeyframe != entries[k].frame) {
        unpack(zstd->d, entries[k].packed, entries[k].size, readkey);
        readkeyframe = entries[k].frame;
    }
    unpack(zstd->d, e.packed, e.size, out);
    exclusiveor(out.data(), out.data(), readkey.data(), std::min(out.size(), readkey.size()));
    return out;
}

} // namespace yub
