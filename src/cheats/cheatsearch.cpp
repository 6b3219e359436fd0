/*
 * Narrows down which memory bytes hold a value by comparing memory between searches. start() marks
 * the indexes and takes the first snapshot; each search() then clears the marks that fail its
 * comparison, and rebuild() turns the remaining marks into the sorted list that callers see.
 * Indexes run through cartridge RAM, work RAM and high RAM in that order, so they keep their
 * meaning only while the two variable sizes stay the same.
 */
#include "cheats/cheatsearch.h"
#include "cart/mbcbase.h"
#include "common/hex.h"
#include "core/gb.h"
#include <algorithm>
#include <cstdio>

namespace yub {

uint32_t tcheatsearch::cartramsize() const {
    const auto* cart = dynamic_cast<const tcartmbcbase*>(gb.cart());
    // No cartridge, or one of another type, counts as 0 bytes; the unguarded casts elsewhere run
    // only when this size is above 0.
    return cart ? cart->ramsize : 0;
}

uint32_t tcheatsearch::wramsize() const { return gb.model.gbcmode ? 32768 : 8192; }

uint8_t tcheatsearch::readbyte(uint32_t index) const {
    const uint32_t r = cartramsize(), w = wramsize();
    if (index < r) return dynamic_cast<tcartmbcbase*>(gb.cart())->ram()[index];
    if (index < r + w) return gb.wram()[index - r];
    if (index < r + w + 127) return gb.hram()[index - r - w];
    return 0;
}

tsearchaddress tcheatsearch::address(uint32_t index) const {
    const uint32_t r = cartramsize(), w = wramsize();
    tsearchaddress a;
    if (index < r) {
        a.address = uint16_t(0xA000 + (index & 0x1FFF));
        a.bank = int(index / 0x2000);
        a.bankshown = r > 8192;
    } else if (index < r + w) {
        const uint32_t k = index - r;
        // On a colour game with 8192 bytes of cartridge RAM, index 0x4345 gives k = 0x2345, so
        // bank 2 at 0xD345, shown as "2:D345".
        a.address = uint16_t((k < 4096 ? 0xC000 : 0xD000) + (k & 0xFFF));
        a.bank = int(k / 4096);
        a.bankshown = gb.model.gbcmode && a.address >= 0xD000;
    } else {
        a.address = uint16_t(0xFF80 + (index - r - w));
    }
    return a;
}

std::string tcheatsearch::addresstext(uint32_t index) const {
    const tsearchaddress a = address(index);
    char buf[16];
    if (a.bankshown)
        std::snprintf(buf, sizeof buf, "%X:%04X", unsigned(a.bank), unsigned(a.address));
    else
        std::snprintf(buf, sizeof buf, "  %04X", unsigned(a.address));
    return buf;
}

// Words are little-endian and may start at odd indexes; past the end the high byte counts as 0.
uint32_t tcheatsearch::valueat(const std::vector<uint8_t>& bytes, uint32_t index) const {
    if (!wordmode) return bytes[index];
    return bytes[index] | uint32_t(index + 1 < bytes.size() ? bytes[index + 1] : 0) << 8;
}

std::vector<uint8_t> tcheatsearch::readall(uint32_t count) const {
    // The three memories copied whole: the space is up to 160 KiB, read at every search.
    std::vector<uint8_t> bytes(count, 0);
    const uint32_t r = cartramsize(), w = wramsize();
    const auto copy = [&](const uint8_t* from, uint32_t at, uint32_t length) {
        // The guard keeps count - at from wrapping when the space has grown since count was taken.
        if (at < count) std::copy_n(from, std::min(length, count - at), bytes.begin() + at);
    };
    if (r) copy(dynamic_cast<tcartmbcbase*>(gb.cart())->ram(), 0, r);
    copy(gb.wram(), r, w);
    copy(gb.hram(), r + w, 127);
    return bytes;
}

void tcheatsearch::takesnapshot(uint32_t count) { snapshot = readall(count); }

void tcheatsearch::start(bool words) {
    const uint32_t n = size();
    lastindex = int64_t(n) - 1;
    wordmode = words;
    candidate.assign(n, 1);
    if (words) candidate[n - 1] = 0; // no pair starts at the last byte
    takesnapshot(n);
    rebuild();
}

void tcheatsearch::search(tsearchkind kind, bool negate, std::optional<uint32_t> value) {
    const uint32_t n = size();
    // Also true before the first start, when lastindex is -1. The comparison asked for is then
    // dropped, value included.
    if (int64_t(n) - 1 != lastindex) return start(wordmode);
    std::vector<uint8_t> now = readall(n);
    const uint32_t last = wordmode ? n - 2 : n - 1;
    for (uint32_t i = 0; i <= last; ++i) {
        if (!candidate[i]) continue;
        const uint32_t v = valueat(now, i);
        const uint32_t c = value ? *value : valueat(snapshot, i);
        // With negate, "above" becomes "below or equal": 5 against 5 stays.
        bool keep = kind == search_equal ? v == c : kind == search_above ? v > c : v < c;
        if (negate) keep = !keep;
        if (!keep) candidate[i] = 0;
    }
    // Replaced whole, so the next search compares with this moment, not with the start.
    snapshot = std::move(now);
    rebuild();
}

// Refreshes the values without dropping candidates. lastindex stays, so a changed size is still
// noticed by the next search.
void tcheatsearch::update() {
    if (lastindex < 0) return;
    takesnapshot(uint32_t(lastindex + 1));
    rebuild();
}

void tcheatsearch::rebuild() {
    list.clear();
    for (uint32_t i = 0; int64_t(i) <= lastindex && i < candidate.size(); ++i)
        if (candidate[i]) list.push_back(i);
}

std::string tcheatsearch::knowntext() const {
    return lastindex < 0 ? "-" : "known: " + std::to_string(list.size());
}

std::string tcheatsearch::copytext() const {
    std::string text, line;
    char value[8];
    for (uint32_t index : list) {
        std::snprintf(value, sizeof value, "=%02X ", unsigned(snapshotbyte(index)));
        line += addresstext(index) + value;
        // An entry with a one-digit bank takes 10 characters, so a line holds eight.
        if (line.size() >= 80) {
            text += line + "\r\n";
            line.clear();
        }
    }
    return text + line;
}

std::optional<uint32_t> parsesearchvalue(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Spaces go first, so " $C0 " gives 0xC0; a lone "$" leaves empty text, which parsehex
    // refuses.
    if (!text.empty() && text.front() == '$') text.remove_prefix(1);
    const auto v = parsehex(text, 4);
    if (!v) return std::nullopt;
    return uint32_t(*v);
}

} // namespace yub
