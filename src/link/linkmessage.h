// The link cable's wire format: every message is eight bytes, a command, three small fields and a
// 32-bit little-endian value.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace yub {

enum tlinkcommand : uint8_t {
    lc_version = 1,
    lc_joypad = 101,
    lc_transferstart = 104,
    lc_transferreply = 105,
    lc_timesync = 106,
    lc_reserved = 107, // never sent; taken and ignored
    lc_status = 108,
    lc_bye = 109,
    lc_moviestart = 158,
};

// The protocol version this program speaks, sent as b1, b2, b3 of the version message.
inline constexpr uint8_t linkversion[3] = {1, 4, 0};

// Status bits of lc_status.
enum : uint8_t { ls_running = 1, ls_paused = 2, ls_autolisten = 4 };

constexpr size_t linkmessagesize = 8;

struct tlinkmessage {
    uint8_t command = 0, b1 = 0, b2 = 0, b3 = 0;
    uint32_t value = 0; // as sent; times are 31-bit and masked by the receiver
    bool operator==(const tlinkmessage&) const = default;
};

inline std::array<uint8_t, linkmessagesize> encodelink(const tlinkmessage& m) {
    return {m.command,
            m.b1,
            m.b2,
            m.b3,
            uint8_t(m.value),
            uint8_t(m.value >> 8),
            uint8_t(m.value >> 16),
            uint8_t(m.value >> 24)};
}

inline tlinkmessage decodelink(const uint8_t* p) {
    return {p[0], p[1], p[2], p[3],
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24};
}

// Whether a command is one the protocol defines.
inline bool knownlinkcommand(uint8_t c) {
    switch (c) {
        case lc_version:
        case lc_joypad:
        case lc_transferstart:
        case lc_transferreply:
        case lc_timesync:
        case lc_reserved:
        case lc_status:
        case lc_bye:
        case lc_moviestart: return true;
        default: return false;
    }
}

// Link times are the machine's clock masked to 31 bits and compared circularly: x is not before y
// when x - y, in 32-bit wrapping arithmetic, has bit 30 clear.
constexpr uint32_t linktimemask = 0x7FFFFFFF;
inline bool notbefore(uint32_t x, uint32_t y) { return ((x - y) & 0x40000000u) == 0; }
inline uint32_t linkadd(uint32_t x, uint32_t y) { return (x + y) & linktimemask; }

} // namespace yub
