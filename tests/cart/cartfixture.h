// Small cartridge images built in the tests: a valid header, and in every 4 KiB page a tag that says
// which bank and page it is, so a read through the page table shows exactly what is mapped.
#pragma once
#include "cart/bootlogo.h"
#include "cart/mbcbase.h"
#include "cart/romload.h"
#include "common/pagetable.h"
#include "tempdir.h"
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace carttest {

// Recomputes the header and global checksums after the image was changed.
inline void fixchecksums(std::vector<uint8_t>& rom) {
    uint8_t x = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) x = uint8_t(x - rom[i] - 1);
    rom[0x14D] = x;
    uint16_t sum = 0;
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F) sum = uint16_t(sum + rom[i]);
    rom[0x14E] = uint8_t(sum >> 8);
    rom[0x14F] = uint8_t(sum);
}

// Tag at the start of each 4 KiB page: bank low, bank high, page within the 16 KiB bank, 0xA5.
inline void tagpages(uint8_t* p, size_t length, size_t banksize) {
    for (size_t o = 0; o + 4 <= length; o += 0x1000) {
        const size_t bank = o / banksize;
        p[o] = uint8_t(bank);
        p[o + 1] = uint8_t(bank >> 8);
        p[o + 2] = uint8_t((o % banksize) / 0x1000);
        p[o + 3] = 0xA5;
    }
}

// A ROM image with a correct header. length 0 takes the length from the ROM size code.
inline std::vector<uint8_t> makerom(uint8_t type, uint8_t romcode, uint8_t ramcode, size_t length = 0) {
    if (length == 0) length = size_t(yub::rombankcount(romcode)) * 0x4000;
    std::vector<uint8_t> rom(length, 0);
    tagpages(rom.data(), rom.size(), 0x4000);
    if (rom.size() >= 0x150) {
        std::copy(std::begin(yub::bootlogo), std::end(yub::bootlogo), rom.begin() + 0x104);
        const char title[] = "YUBTEST";
        std::copy(title, title + 7, rom.begin() + 0x134);
        rom[0x147] = type;
        rom[0x148] = romcode;
        rom[0x149] = ramcode;
        rom[0x14B] = 0x01;
        fixchecksums(rom);
    }
    return rom;
}

// Incompressible filler, so archives built from an image are of realistic size.
inline void scramble(std::vector<uint8_t>& rom, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t o = 0x200; o < rom.size(); ++o)
        if (o % 0x1000 >= 4) rom[o] = uint8_t(rng());
    fixchecksums(rom);
}

// A cartridge made from an image, installed in a page table and initialised.
struct tinstalled {
    yub::pagetable pages{};
    std::unique_ptr<yub::tcartmbcbase> cart;
    std::string messages;
    yub::tmapper mapper = yub::tmapper::mbcbase;

    explicit tinstalled(const std::vector<uint8_t>& rom, const yub::tcartsettings* s = nullptr) {
        cart = yub::loadromimage(rom.data(), rom.size(), messages, s, &mapper);
        if (!cart) return;
        cart->pages = &pages;
        cart->init();
        tagpages(cart->ram(), cart->ramsize, 0x2000);
    }
    uint8_t read(uint16_t a) const { return yub::pageread(pages, a); }
    void write(uint16_t a, uint8_t v) {
        if (a < 0x8000)
            cart->writerom(a, v);
        else
            cart->writeram(a, v);
    }
    // The bank every page of a 16 KiB ROM area (or 8 KiB RAM area) shows, -1 when the pages disagree
    // or show no tag; 0x100xx for an area that reads 0xFF throughout.
    int bankat(uint16_t base, int pages_, size_t banksize) const {
        int bank = -2;
        bool allff = true;
        for (int p = 0; p < pages_; ++p) {
            const uint16_t a = uint16_t(base + p * 0x1000);
            for (uint16_t o : {0, 1, 0x7FF, 0xFFF}) allff = allff && read(uint16_t(a + o)) == 0xFF;
            if (read(uint16_t(a + 3)) != 0xA5 || read(uint16_t(a + 2)) != (p % (banksize / 0x1000))) {
                bank = -1;
                continue;
            }
            const int b = read(a) | read(uint16_t(a + 1)) << 8;
            if (bank == -2)
                bank = b;
            else if (bank != b)
                bank = -1;
        }
        if (allff) return 0x10000;
        return bank < 0 ? -1 : bank;
    }
    int rombank() const { return bankat(0x4000, 4, 0x4000); }
    int rambank() const { return bankat(0xA000, 2, 0x2000); }
};

inline constexpr int openbus = 0x10000;

// A fresh, empty folder for one test, removed afterwards.
using yubtest::ttempdir;

} // namespace carttest
