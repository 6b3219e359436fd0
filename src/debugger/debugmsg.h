// Debug messages embedded in a game's code: "ld d,d" (0x52), a "jr" over the message, the signature
// word 0x6464 and a type word, then either the text or a pointer (address, bank) to it.
#pragma once
#include "debugger/machineview.h"
#include <cstdint>
#include <optional>
#include <string>

namespace yub {

struct tdebugmessage {
    int length = 0; // bytes from the 0x52 to the end of the jump: 3 + the jump distance
    bool pointer = false;
    uint16_t address = 0; // where the text is, for the pointer form
    int bank = 0;
    std::string text; // unexpanded
};

// The message at address as the given bank shows it, or none when the signature does not match.
std::optional<tdebugmessage> scandebugmessage(const tmachineview& view, int bank, uint16_t address);

} // namespace yub
