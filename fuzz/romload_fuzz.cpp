// Fuzzes the ROM loader on bytes as they would come from a file: the zip and gzip parsers, the
// inflater's bounds, the header check, and the controller built from whatever header survives.
// The first input byte says whether the rest is read as an archive or as a plain ROM file.
#include "cart/romload.h"
#include "common/pagetable.h"
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string messages;
    yub::tcartsettings settings;
    yub::pagetable pages{}; // outlives the cartridge, which clears its entries when destroyed
    settings.PDCartMode = data[0] & 2;
    auto cart = yub::loadromdata(data + 1, size - 1, data[0] & 1, messages, &settings);
    if (!cart) return 0;
    // Bank switching on the cartridge the header asked for, driven by the image's own bytes.
    cart->pages = &pages;
    cart->init();
    unsigned sum = 0;
    for (size_t i = 0; i + 2 < size && i < 96; i += 3) {
        const uint16_t address = uint16_t((data[i] << 8 | data[i + 1]) & 0x7FFF);
        cart->writerom(address, data[i + 2]);
        cart->writeram(uint16_t(0xA000 | (address & 0x1FFF)), data[i + 2]);
        for (uint16_t a : {0x0000, 0x3FFF, 0x4000, 0x7FFF, 0xA000, 0xBFFF}) sum += yub::pageread(pages, a);
    }
    asm volatile("" : : "r"(sum) : "memory"); // keeps the reads
    return 0;
}
