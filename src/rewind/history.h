// The history of a running machine: a snapshot of the whole machine at the start of every
// interval-th frame and the joypads of every frame, kept in a memory budget. Snapshots are stored
// as their difference (exclusive or) against the key snapshot of their group, compressed with
// zstd: a frame changes little of the machine, so most of each difference is zeros. When the
// budget is exceeded the oldest group goes, key and all.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace yub {

// The buttons held on each joypad as the frame started: the eight joypads' lines, then the four
// bytes a movie takes its frame from (while one plays or records, the keys go there).
using tframeinput = std::array<uint8_t, 12>;

struct thistorylimits {
    int32_t interval = 1;             // frames from one snapshot to the next
    size_t budget = size_t(64) << 20; // bytes for snapshots and inputs together
    int32_t keyevery = 64;            // snapshots in a group: a key and the differences against it
};

class thistory {
  public:
    explicit thistory(const thistorylimits& limits = {});
    ~thistory();
    thistory(const thistory&) = delete;
    thistory& operator=(const thistory&) = delete;

    void setlimits(const thistorylimits& limits);
    const thistorylimits& limits() const { return limits_; }

    // The frame frame starts. Frames come in order, one after the other; a gap starts the history
    // afresh, a frame already held forgets it and what came after. True when the frame wants a
    // snapshot (every interval-th frame, and the first).
    bool beginframe(int64_t frame);
    // The joypads the frame begun last runs with (none held until this is said).
    void setinput(const tframeinput& input) {
        if (!inputs.empty()) inputs.back() = input;
    }
    // The snapshot of the machine at the start of the frame beginframe last took.
    void addsnapshot(std::span<const uint8_t> state);

    void clear();
    // Forgets everything after frame: its snapshot (if any) and input stay.
    void truncateafter(int64_t frame);

    bool empty() const { return entries.empty(); }
    size_t snapshots() const { return entries.size(); }
    int64_t snapshotframe(size_t i) const { return entries[i].frame; }
    // The newest snapshot at or before frame; snapshots() when there is none.
    size_t snapshotbefore(int64_t frame) const;
    // The whole snapshot i as it was added.
    std::vector<uint8_t> snapshot(size_t i) const;

    // Frames whose input is kept: firstframe() to lastframe(), inclusive.
    int64_t firstframe() const { return inputs.empty() ? 0 : inputfirst; }
    int64_t lastframe() const { return inputfirst + int64_t(inputs.size()) - 1; }
    const tframeinput& input(int64_t frame) const { return inputs[size_t(frame - inputfirst)]; }

    // Bytes held: compressed snapshots, inputs, the key copies kept for differences, the
    // compressor's state and the buffers a snapshot passes through on its way in.
    size_t bytes() const { return held + key.capacity() + scratch.capacity() + readkey.capacity() + working; }

  private:
    struct tentry {
        int64_t frame;
        bool key;
        uint32_t size; // of the snapshot itself
        std::vector<uint8_t> packed;
    };
    void droptobudget();
    // With what the allocator adds to each block.
    size_t cost(const tentry& e) const { return e.packed.capacity() + sizeof(tentry) + 32; }

    thistorylimits limits_;
    std::deque<tentry> entries;
    std::deque<tframeinput> inputs;
    int64_t inputfirst = 0;
    int64_t pendingframe = -1; // beginframe asked for this frame's snapshot
    int32_t sincesnapshot = 0, ingroup = 0;
    std::vector<uint8_t> key;        // the newest group's key, whole
    std::vector<uint8_t> scratch;    // the difference being compressed
    std::vector<uint8_t> packbuffer; // what the compressor writes
    size_t held = 0, working = 0;
    struct tzstd;
    std::unique_ptr<tzstd> zstd;
    // The key last unpacked for reading, by its entry's frame.
    mutable std::vector<uint8_t> readkey;
    mutable int64_t readkeyframe = -1;
};

} // namespace yub
