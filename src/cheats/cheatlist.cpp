#include "cheats/cheatlist.h"
#include "cart/mbcbase.h"
#include "core/gb.h"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace yub {

namespace fs = std::filesystem;

uint8_t* tcheatlist::romimage(uint32_t& size) const {
    auto* cart = dynamic_cast<tcartmbcbase*>(gb.cart());
    if (!cart) return size = 0, nullptr;
    size = uint32_t(std::min<size_t>(cart->romsize, cart->romimagesize()));
    return cart->rom();
}

std::list<tcheat>::iterator tcheatlist::find(const tcheat& cheat) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (&*it == &cheat) return it;
    return list.end();
}

void tcheatlist::applycheat(tcheat& c) {
    if (c.patched || !c.enabled || alloff || (debuggerstopped && !c.ramcode) || !gb.cart()) return;
    if (c.ramcode) {
        gb.writemem(uint16_t(c.address), uint8_t(c.value));
        return;
    }
    uint32_t size = 0;
    uint8_t* rom = romimage(size);
    if (!rom) return;
    // A bank-switched address is the same place in every bank; bank 0's only there.
    const uint32_t step = (c.address & 0x4000) ? 0x4000 : size;
    for (uint32_t offset = uint32_t(c.address); offset < size; offset += step) {
        auto it = patched.find(offset);
        // The compare value is the unpatched game's byte, whatever another code put there.
        const uint8_t original = it != patched.end() ? it->second.original : rom[offset];
        if (c.compare >= 0 && c.compare != original) continue;
        tpatchedbyte& p = patched[offset];
        if (p.codes.empty()) p.original = original;
        p.codes.push_back(&c);
        rom[offset] = uint8_t(c.value);
        c.offsets.push_back(offset);
    }
    c.patched = !c.offsets.empty();
}

void tcheatlist::removecheat(tcheat& c) {
    if (!c.patched) return;
    uint32_t size = 0;
    uint8_t* rom = romimage(size);
    for (uint32_t offset : c.offsets) {
        auto it = patched.find(offset);
        if (it == patched.end()) continue;
        auto& codes = it->second.codes;
        codes.erase(std::remove(codes.begin(), codes.end(), &c), codes.end());
        // Another code still patching this byte keeps its value there; the last one out puts the
        // game's own byte back.
        if (rom && offset < size)
            rom[offset] = codes.empty() ? it->second.original : uint8_t(codes.back()->value);
        if (codes.empty()) patched.erase(it);
    }
    c.offsets.clear();
    c.patched = false;
}

std::string tcheatlist::add(tcheat c) {
    if (c.code.empty() || !decodecode(c.code)) return "invalid code entered";
    for (const tcheat& other : list)
        if (other.code == c.code) return "cheat already exists";
    c.patched = false;
    c.offsets.clear();
    list.push_front(std::move(c));
    applycheat(list.front());
    if (list.front().patched && romchanged) romchanged();
    return {};
}

void tcheatlist::remove(const tcheat& cheat) {
    const auto it = find(cheat);
    if (it == list.end()) return;
    const bool was = it->patched;
    removecheat(*it);
    list.erase(it);
    if (was && romchanged) romchanged();
}

void tcheatlist::clear() {
    removeall();
    list.clear();
}

std::string tcheatlist::edit(const tcheat& cheat, const tcheatcode& code, const std::string& comment) {
    const auto it = find(cheat);
    if (it == list.end()) return {};
    if (code.code.empty() || !decodecode(code.code)) return "invalid code entered";
    for (const tcheat& other : list)
        if (&other != &*it && other.code == code.code) return "cheat already exists";
    removecheat(*it);
    static_cast<tcheatcode&>(*it) = code;
    it->comment = comment;
    applycheat(*it);
    if (romchanged) romchanged();
    return {};
}

void tcheatlist::enable(const tcheat& cheat) {
    const auto it = find(cheat);
    if (it == list.end()) return;
    it->enabled = true;
    applycheat(*it);
    if (it->patched && romchanged) romchanged();
}

void tcheatlist::disable(const tcheat& cheat) {
    const auto it = find(cheat);
    if (it == list.end()) return;
    it->enabled = false;
    const bool was = it->patched;
    removecheat(*it);
    if (was && romchanged) romchanged();
}

void tcheatlist::enableall() {
    alloff = false;
    for (tcheat& c : list) c.enabled = true;
    applyall();
}

void tcheatlist::disableall() {
    for (tcheat& c : list) c.enabled = false;
    removeall();
}

void tcheatlist::poke(const tcheat& cheat) {
    const auto it = find(cheat);
    if (it == list.end()) return;
    const bool was = it->enabled;
    it->enabled = true;
    applycheat(*it);
    if (!was) {
        it->enabled = false;
        removecheat(*it);
    }
}

void tcheatlist::applyall() {
    bool any = false;
    for (tcheat& c : list) {
        applycheat(c);
        any = any || c.patched;
    }
    if (any && romchanged) romchanged();
}

void tcheatlist::removeall() {
    bool any = false;
    for (tcheat& c : list) {
        any = any || c.patched;
        removecheat(c);
    }
    if (any && romchanged) romchanged();
}

void tcheatlist::applyramcodes() {
    if (alloff || !gb.cart()) return;
    for (const tcheat& c : list)
        if (c.enabled && c.ramcode) gb.writemem(uint16_t(c.address), uint8_t(c.value));
}

void tcheatlist::setallcheatsoff(bool off) {
    alloff = off;
    removeall();
    applyall();
}

void tcheatlist::setdebuggerstopped(bool stopped) {
    if (stopped) {
        applyramcodes();
        debuggerstopped = true;
        removeall();
    } else {
        debuggerstopped = false;
        applyall();
    }
}

bool tcheatlist::anyenabled() const {
    return std::any_of(list.begin(), list.end(), [](const tcheat& c) { return c.enabled; });
}

std::vector<uint8_t> tcheatlist::romwithoutpatches() const {
    uint32_t size = 0;
    const uint8_t* rom = romimage(size);
    if (!rom) return {};
    std::vector<uint8_t> image(rom, rom + size);
    for (const auto& [offset, p] : patched)
        if (offset < size) image[offset] = p.original;
    return image;
}

std::string tcheatlist::listline(const tcheat& c) {
    char buf[64];
    std::string s = " " + c.code;
    s.resize(std::max<size_t>(s.size(), 14), ' ');
    s += c.ramcode ? 'S' : 'G';
    s += c.patched ? 'P' : '-';
    s += c.enabled ? 'E' : '-';
    std::snprintf(buf, sizeof buf, " (%04X)=%02X", unsigned(c.address & 0xFFFF), unsigned(c.value & 0xFF));
    s += buf;
    if (c.compare >= 0) {
        std::snprintf(buf, sizeof buf, "<-%02X", unsigned(c.compare & 0xFF));
        s += buf;
    }
    s.resize(std::max<size_t>(s.size(), 33), ' ');
    return s + c.comment;
}

std::string parsecheattext(std::string_view all, std::list<tcheat>& loaded) {
    loaded.clear();
    size_t number = 0;
    for (size_t at = 0; at <= all.size();) {
        size_t end = all.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = all.size();
        const std::string line(all.substr(at, end - at));
        ++number;
        at = end + 1;
        if (end < all.size() && all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ++at;
        if (line.empty()) continue;
        for (unsigned char ch : line)
            if (ch < 0x20 && ch != '\t')
                return "not a cheat file (binary data on line " + std::to_string(number) + ")";
        const size_t blank = line.find(' ');
        const std::string code = line.substr(0, blank);
        const auto decoded = decodecode(code);
        if (!decoded) return "invalid code on line " + std::to_string(number) + ": " + code;
        tcheat c;
        static_cast<tcheatcode&>(c) = *decoded;
        if (blank != std::string::npos) {
            const std::string rest = line.substr(blank + 1);
            if (rest.empty() || (rest[0] != '0' && rest[0] != '1'))
                return "line " + std::to_string(number) + ": the code is not followed by 0 or 1";
            c.enabled = rest[0] == '1';
            c.comment = rest.substr(1);
        }
        for (const tcheat& other : loaded)
            if (other.code == c.code) return "line " + std::to_string(number) + ": cheat already exists";
        loaded.push_back(std::move(c));
    }
    return {};
}

std::string tcheatlist::loadfile(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return "cannot read cheat file " + file.string();
    if (size > maxfilesize) return "cheat file too large (more than 64 KiB): " + file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read cheat file " + file.string();
    std::ostringstream text;
    text << in.rdbuf();
    std::list<tcheat> loaded;
    if (std::string why = parsecheattext(text.str(), loaded); !why.empty()) return why;
    clear();
    list = std::move(loaded);
    applyall();
    return {};
}

std::string tcheatlist::savefile(const fs::path& file) const {
    std::string text;
    for (const tcheat& c : list) text += c.code + " " + (c.enabled ? "1" : "0") + c.comment + "\r\n";
    // Written beside and renamed over: a failed write leaves the old file whole.
    const fs::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(text.data(), std::streamsize(text.size())) || !out.flush()) {
            std::error_code ec;
            fs::remove(temp, ec);
            return "cannot write cheat file " + file.string();
        }
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        return "cannot write cheat file " + file.string();
    }
    return {};
}

void tcheatlist::setrom(const fs::path& basepath, bool autosave) {
    if (autosave && !base.empty()) {
        const fs::path old = base.string() + ".cht";
        std::error_code ec;
        if (!list.empty() || fs::exists(old, ec)) (void)savefile(old);
    }
    clear();
    base = basepath;
    if (autosave && !base.empty()) {
        const fs::path file = base.string() + ".cht";
        std::error_code ec;
        if (fs::exists(file, ec)) (void)loadfile(file);
    }
}

} // namespace yub
