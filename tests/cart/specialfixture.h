// Images for the special boards (the header bytes each board is recognised by), save-state round
// trips through the chunk layer, and the check that every mapped page lies inside its image.
#pragma once
#include "cartfixture.h"
#include "chunks/chunks.h"
#include <functional>
#include <string>
#include <vector>

namespace carttest {

// The header bytes that make the check choose a board.
enum class tboard { mmm01, sachen, bung, ems, wisdomtree, huc1, huc3, mbc7, generic };

inline std::vector<uint8_t> boardrom(tboard b, uint8_t romcode = 3, uint8_t ramcode = 3) {
    std::vector<uint8_t> rom;
    switch (b) {
        case tboard::mmm01: rom = makerom(0x0D, romcode, ramcode); break;
        case tboard::sachen:
            rom = makerom(0x00, romcode, 0);
            rom[0x104] = 0x7C, rom[0x105] = 0xE7, rom[0x106] = 0xC0, rom[0x108] = 0x17;
            break;
        case tboard::bung: rom = makerom(0xBE, romcode, ramcode); break;
        case tboard::ems:
            rom = makerom(0x1B, romcode, ramcode);
            rom[0x14A] = 0xE1;
            break;
        case tboard::wisdomtree:
            rom = makerom(0xC0, romcode, 0);
            rom[0x14A] = 0xD1;
            break;
        case tboard::huc1: rom = makerom(0xFF, romcode, ramcode); break;
        case tboard::huc3: rom = makerom(0xFE, romcode, ramcode); break;
        case tboard::mbc7: rom = makerom(0x22, romcode, 0); break;
        case tboard::generic: rom = makerom(0x20, romcode, ramcode); break;
    }
    fixchecksums(rom);
    return rom;
}

// The board's image with a program at 0x0150 of every bank that makes the writes and waits.
inline std::vector<uint8_t> switchingrom(tboard board, uint8_t romcode,
                                         const std::vector<std::pair<uint16_t, uint8_t>>& writes) {
    std::vector<uint8_t> rom = boardrom(board, romcode);
    std::vector<uint8_t> code;
    for (auto [address, value] : writes) {
        const uint8_t w[] = {0x3E, value, 0xEA, uint8_t(address), uint8_t(address >> 8)}; // LD A,v; LD (a),A
        code.insert(code.end(), std::begin(w), std::end(w));
    }
    code.insert(code.end(), {0x18, 0xFE}); // JR $
    for (size_t bank = 0; bank * 0x4000 < rom.size(); ++bank)
        std::copy(code.begin(), code.end(), rom.begin() + long(bank * 0x4000 + 0x150));
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0150
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    fixchecksums(rom);
    return rom;
}

// The state chunks of a cartridge, as a state file holds them.
inline std::vector<uint8_t> savechunks(yub::tcart& cart) {
    yub::tchunkbuffer b;
    cart.savestatechunks(b);
    return b.bytes;
}

// Loads chunks into a cartridge the way the state loader does: "_BEGIN", every chunk, "_END".
inline void loadchunks(yub::tcart& cart, const std::vector<uint8_t>& bytes) {
    cart.loadstatechunk(yub::tloadstate({"_BEGIN", nullptr, 0}));
    for (const yub::tchunk& c : yub::splitchunks(bytes.data(), bytes.size()))
        cart.loadstatechunk(yub::tloadstate(c));
    cart.loadstatechunk(yub::tloadstate({"_END", nullptr, 0}));
}

// One more chunk appended to a state: the loader applies chunks in order, so it overrides.
inline void addchunk(std::vector<uint8_t>& bytes, const std::string& name, const std::vector<uint8_t>& data) {
    yub::tchunkbuffer b;
    b.writechunk(name, data.data(), data.size());
    bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
}
inline void addint(std::vector<uint8_t>& bytes, const std::string& name, int64_t v, size_t size) {
    yub::tchunkbuffer b;
    b.writeint(name, v, size);
    bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
}

// Empty when every page the cartridge mapped directly lies wholly inside its ROM or RAM image;
// otherwise which page does not.
inline std::string pagesoutside(const yub::pagetable& pages, yub::tcartmbcbase& cart) {
    const uint8_t* rom = cart.rom();
    const uint8_t* ram = cart.ram();
    for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 0xA, 0xB}) {
        const uint8_t* q = pages[size_t(p)].ptr;
        if (!q) continue;
        const bool inrom = q >= rom && q + 0x1000 <= rom + cart.romimagesize();
        const bool inram = ram && q >= ram && q + 0x1000 <= ram + cart.rambufsize;
        if (!(p < 8 ? inrom : inram)) return "page " + std::to_string(p) + " points outside its image";
    }
    return {};
}

} // namespace carttest
