// What the debugger's fuzz targets share: a machine to read, symbols to find, and the input as text.
#pragma once
#include "debugger/listing.h"
#include "fakeview.h"
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with a crash the fuzzer reports when a property does not hold.
inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct debuggerfixture {
    yubtest::fakeview view;
    yub::tsymboltable symbols;
    yub::tdisasmtables tables;
    yub::tlisting listing{view, tables, &symbols};
    debuggerfixture() {
        for (size_t i = 0; i < view.mem.size(); ++i) view.mem[i] = uint8_t(i * 37 + (i >> 8));
        view.regs = {0x12, 0xB0, 0x34, 0x56, 0x78, 0x9A, 0xC0, 0x10, 0xDFF0, 0x0150, true};
        symbols.load("00:0150 Main\n00:0158 Main.loop\n01:4000 Far\n00:C000 wBuf\n00:FF80 hVar\n", 0x20000);
    }
};

} // namespace fuzz
