// The machine's page table: one entry per 4 KiB page of the 64 KiB address space.
#pragma once
#include <array>
#include <cstdint>

namespace yub {

using treadhandler = uint8_t (*)(void* obj, uint16_t address);

struct tpageentry {
    // Start of the page's 4 KiB of memory, or null when reads go through the handler.
    // The byte of address a is ptr[a & 0xFFF].
    const uint8_t* ptr = nullptr;
    treadhandler read = nullptr;
    void* obj = nullptr;
};

using pagetable = std::array<tpageentry, 16>;

inline uint8_t pageread(const pagetable& pages, uint16_t address) {
    const tpageentry& e = pages[address >> 12];
    if (e.ptr) return e.ptr[address & 0xFFF];
    return e.read(e.obj, address);
}

} // namespace yub
