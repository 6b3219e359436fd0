// The trace log: one line per executed instruction, written to a file.
//
//   00:0150 main                 C3 50 01  jp   update             AF=01B0 BC=0013 DE=00D8 HL=014D
//   SP=FFFE F=Z-HC LY=00 CLK=0001A2C4 (one line)
//
// bank:address, the symbol at or before it ("name" or "name+offset"), the instruction's bytes, its
// text (jump and call targets by their symbols), the registers before it, the flags, LY and the
// machine clock in units (two per M-cycle at normal speed, one at double speed) at its start.
//
// Millions of lines a second: each is built in place in a large buffer, with no allocation, and the
// buffer is written out when full.
#pragma once
#include "debugger/disasmtables.h"
#include "debugger/symbols.h"
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace yub {

// One instruction as the log shows it.
struct ttraceentry {
    int bank = -1; // -1: none (shown as 00)
    uint16_t pc = 0;
    uint8_t bytes[3] = {};
    uint8_t A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    uint16_t SP = 0;
    uint8_t LY = 0;
    uint32_t clock = 0;
};

class ttracelog {
  public:
    ttracelog();
    ~ttracelog();
    ttracelog(const ttracelog&) = delete;
    ttracelog& operator=(const ttracelog&) = delete;

    // Opens (truncates) the file; false with the reason in error when it cannot be created.
    bool open(const std::filesystem::path& path, std::string& error);
    // Writes what is buffered and closes the file; false when a write failed (disk full).
    bool close();
    bool isopen() const { return file != nullptr; }
    uint64_t lines() const { return count; }

    // symbols may be null; bank -1 of a symbol look-up is any bank.
    void write(const ttraceentry& e, const tsymboltable* symbols);
    // Writes the buffer out now (a stop: the file is complete up to here).
    void flush();

  private:
    void operand(const ttraceentry& e, const tsymboltable* symbols);

    FILE* file = nullptr;
    bool failed = false;
    std::vector<char> buffer;
    size_t used = 0;
    char* p = nullptr; // the line being built
    uint64_t count = 0;
    tdisasmtables tables;
};

} // namespace yub
