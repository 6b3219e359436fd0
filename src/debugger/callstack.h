// The call stack as the program built it: a frame for each CALL, RST and interrupt entry, dropped
// by the RET or RETI that returns through it.
//
// Programs also move SP themselves (a task switch, a return address popped to jump through it,
// the stack reset at start-up). A frame lives exactly while its return address is on the stack, so
// every frame whose slot SP has passed (above SP) is dropped: what is shown is what is known.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace yub {

enum tframekind : uint8_t { frame_call, frame_rst, frame_interrupt };

struct tcallframe {
    tframekind kind = frame_call;
    uint16_t callsite = 0; // the CALL or RST; for an interrupt, the instruction it came before
    int callbank = -1;     // the bank mapped at callsite then
    uint16_t target = 0;   // the routine entered (the vector of an interrupt)
    int targetbank = -1;
    uint16_t returnaddress = 0; // what the RET takes back
    uint16_t slot = 0;          // where the return address lies (SP after the push)
};

class tcallstack {
  public:
    // Deep enough for any real program; a runaway recursion keeps its newest frames.
    static constexpr size_t maxdepth = 1024;

    void clear() { frames_.clear(); }
    // A frame was entered: its return address now lies at frame.slot.
    void push(const tcallframe& frame);
    // A return is about to pop the word at sp.
    void ret(uint16_t sp);
    // Drops the frames whose return address SP has passed.
    void unwind(uint16_t sp);
    // Outermost first.
    const std::vector<tcallframe>& frames() const { return frames_; }

  private:
    std::vector<tcallframe> frames_;
};

// Whether the opcode enters or leaves a frame (CALL, RST, RET, RETI, taken or not).
bool callstackopcode(uint8_t opcode);

// What an instruction about to run does to the call stack, from its bytes and the flags: a frame
// for a taken CALL or a RST (slot and return address filled, banks left to the caller), none for
// anything else. b1, b2: the bytes after the opcode.
std::optional<tcallframe> framefor(uint16_t pc, uint8_t op, uint8_t b1, uint8_t b2, uint16_t sp, bool zero,
                                   bool carry);
// Whether the instruction is a return that is taken with these flags.
bool returntaken(uint8_t op, bool zero, bool carry);

} // namespace yub
