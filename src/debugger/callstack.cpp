#include "debugger/callstack.h"

namespace yub {
namespace {

// Bits 4-3 of a conditional CALL or RET: NZ, Z, NC, C.
bool conditionholds(uint8_t op, bool zero, bool carry) {
    switch ((op >> 3) & 3) {
        case 0: return !zero;
        case 1: return zero;
        case 2: return !carry;
        default: return carry;
    }
}

bool iscall(uint8_t op) { return op == 0xCD || (op & 0xE7) == 0xC4; }
bool isrst(uint8_t op) { return (op & 0xC7) == 0xC7; }
bool isret(uint8_t op) { return op == 0xC9 || op == 0xD9 || (op & 0xE7) == 0xC0; }

} // namespace

void tcallstack::push(const tcallframe& frame) {
    // SP before the push was slot + 2: a frame below that was abandoned, its slot overwritten.
    unwind(uint16_t(frame.slot + 2));
    if (frames_.size() >= maxdepth) frames_.erase(frames_.begin());
    frames_.push_back(frame);
}

void tcallstack::ret(uint16_t sp) {
    unwind(sp);
    if (!frames_.empty() && frames_.back().slot == sp) frames_.pop_back();
}

void tcallstack::unwind(uint16_t sp) {
    while (!frames_.empty() && frames_.back().slot < sp) frames_.pop_back();
}

bool callstackopcode(uint8_t op) { return iscall(op) || isrst(op) || isret(op); }

std::optional<tcallframe> framefor(uint16_t pc, uint8_t op, uint8_t b1, uint8_t b2, uint16_t sp, bool zero,
                                   bool carry) {
    tcallframe f;
    if (iscall(op)) {
        if (op != 0xCD && !conditionholds(op, zero, carry)) return std::nullopt;
        f.kind = frame_call;
        f.target = uint16_t(b2 << 8 | b1);
        f.returnaddress = uint16_t(pc + 3);
    } else if (isrst(op)) {
        f.kind = frame_rst;
        f.target = uint16_t(op & 0x38);
        f.returnaddress = uint16_t(pc + 1);
    } else {
        return std::nullopt;
    }
    f.callsite = pc;
    f.slot = uint16_t(sp - 2);
    return f;
}

bool returntaken(uint8_t op, bool zero, bool carry) {
    if (op == 0xC9 || op == 0xD9) return true;
    return (op & 0xE7) == 0xC0 && conditionholds(op, zero, carry);
}

} // namespace yub
