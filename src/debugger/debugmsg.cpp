#include "debugger/debugmsg.h"

namespace yub {

std::optional<tdebugmessage> scandebugmessage(const tmachineview& view, int bank, uint16_t address) {
    const auto at = [&](int offset) { return view.read(bank, uint16_t(address + offset)); };
    const uint8_t n = at(2);
    if (at(0) != 0x52 || at(1) != 0x18 || n < 4 || n > 127 || at(3) != 0x64 || at(4) != 0x64 || at(5) > 1 ||
        at(6) != 0)
        return std::nullopt;
    tdebugmessage m;
    m.length = 3 + n;
    if (at(5) == 0) {
        for (int i = 0; i < n - 4; ++i) m.text += char(at(7 + i));
        return m;
    }
    // The pointer needs its four bytes inside the jump.
    if (n < 8) return std::nullopt;
    m.pointer = true;
    m.address = uint16_t(at(7) | at(8) << 8);
    m.bank = at(9) | at(10) << 8;
    for (int i = 0; i < 256; ++i) {
        const uint8_t c = view.read(m.bank, uint16_t(m.address + i));
        if ((i == 0 && c == 255) || !(c == 9 || c == 10 || c == 13 || c >= 32)) break;
        m.text += char(c);
    }
    return m;
}

} // namespace yub
