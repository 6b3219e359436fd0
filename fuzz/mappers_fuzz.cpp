// Fuzzes every mapper with random register writes, RAM writes, resets, debugger accesses and save
// states with damaged bytes, and checks after each step that every page the mapper pointed at lies
// wholly inside its ROM or RAM image. A pointer outside would let the CPU read (through the page
// table, without any check) memory that is not the cartridge's.
//
// Input: a mapper byte, a ROM size byte, a RAM size byte, then steps of four bytes each: a kind, an
// address (two bytes) and a value.
#include "cart/mbcbase.h"
#include "cart/romheader.h"
#include "chunks/chunks.h"
#include "common/pagetable.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr yub::tmapper mappers[] = {
    yub::tmapper::mbcbase, yub::tmapper::romram,     yub::tmapper::mbc1,   yub::tmapper::mbc2,
    yub::tmapper::mbc3,    yub::tmapper::mbc3timer,  yub::tmapper::mbc5,   yub::tmapper::mbc5rumble,
    yub::tmapper::camera,  yub::tmapper::mmm01,      yub::tmapper::sachen, yub::tmapper::bung,
    yub::tmapper::ems2,    yub::tmapper::wisdomtree, yub::tmapper::huc1,   yub::tmapper::huc3,
    yub::tmapper::mbc7,    yub::tmapper::generic,
};
// Whole, partial and odd image sizes.
constexpr uint32_t romsizes[] = {0x8000, 0x6000, 0x10000, 0x40000, 0x48000, 0x120000, 0x4150};
constexpr uint32_t ramsizes[] = {0, 0x800, 0x2000, 0x8000, 0x20000, 0x10000, 0x1234};

void checkpages(const yub::pagetable& pages, yub::tcartmbcbase& cart) {
    for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 0xA, 0xB}) {
        const uint8_t* q = pages[size_t(p)].ptr;
        if (!q) {
            if (!pages[size_t(p)].read) abort(); // an entry with neither pointer nor handler
            continue;
        }
        const uint8_t* base = p < 8 ? cart.rom() : cart.ram();
        const size_t size = p < 8 ? cart.romimagesize() : cart.rambufsize;
        if (!base || q < base || q + 0x1000 > base + size) abort();
    }
}

void loadstate(yub::tcart& cart, const std::vector<uint8_t>& bytes) {
    std::vector<yub::tchunk> chunks;
    try {
        chunks = yub::splitchunks(bytes.data(), bytes.size());
    } catch (const yub::tstateerror&) {
        return; // the loader refuses the file before anything is applied
    }
    cart.loadstatechunk(yub::tloadstate({"_BEGIN", nullptr, 0}));
    try {
        for (const yub::tchunk& c : chunks) cart.loadstatechunk(yub::tloadstate(c));
    } catch (const yub::tstateerror&) {
        // The loader stops at the broken chunk and still finishes with "_END".
    }
    cart.loadstatechunk(yub::tloadstate({"_END", nullptr, 0}));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    yub::theaderresult h;
    h.ok = true;
    h.mapper = mappers[data[0] % std::size(mappers)];
    h.romsize = romsizes[data[1] % std::size(romsizes)];
    h.ramsize = ramsizes[data[2] % std::size(ramsizes)];
    h.battery = true;
    yub::pagetable pages{}; // outlives the cartridge, which clears its entries when destroyed
    auto cart = yub::makecart(h, nullptr);
    yub::tmemblock image(h.romsize);
    for (uint32_t i = 0; i < h.romsize; ++i) image.data()[i] = uint8_t(i >> 12);
    cart->setrom(std::move(image));
    cart->pages = &pages;
    cart->init();
    checkpages(pages, *cart);

    unsigned sum = 0;
    for (size_t i = 3; i + 4 <= size && i < 3 + 4 * 256; i += 4) {
        const uint8_t kind = data[i], value = data[i + 3];
        const uint16_t address = uint16_t(data[i + 1] << 8 | data[i + 2]);
        switch (kind % 8) {
            case 0:
            case 1:
            case 2: cart->writerom(address & 0x7FFF, value); break;
            case 3: cart->writeram(uint16_t(0xA000 | (address & 0x1FFF)), value); break;
            case 4: {
                // A state of the cartridge as it is, with one byte changed.
                yub::tchunkbuffer b;
                cart->savestatechunks(b);
                if (!b.bytes.empty()) b.bytes[address % b.bytes.size()] = value;
                loadstate(*cart, b.bytes);
                break;
            }
            case 5: cart->init(); break;
            case 6:
                sum += cart->debugreadrom(int8_t(value), address);
                sum += cart->debugreadram(int8_t(value), uint16_t(0xA000 | (address & 0x1FFF)), value & 1);
                cart->debugwriteram(int8_t(value) & 0x1F, uint16_t(0xA000 | (address & 0x1FFF)), value);
                cart->settilt(int16_t(address), value);
                if (kind & 0x80) cart->setbank(address, int8_t(value));
                sum += uint32_t(cart->getbank(address));
                break;
            default:
                cart->tick();
                cart->refreshmap();
                break;
        }
        checkpages(pages, *cart);
        for (uint16_t a : {0x0000, 0x0104, 0x3FFF, 0x4000, 0x7FFF, 0xA000, 0xA080, 0xBFFF})
            sum += yub::pageread(pages, a);
    }
    asm volatile("" : : "r"(sum) : "memory"); // keeps the reads
    return 0;
}
