// Every public test ROM in the shared corpus loads, with the controller its header's cartridge type
// asks for. Their load messages are printed, since a test ROM is a real cartridge image.
#include "cartfixture.h"
#include "testdata.h"
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace fs = std::filesystem;
using yub::tmapper;

namespace {

// The controller for a cartridge type byte, as the type table gives it.
tmapper expectedmapper(uint8_t type, size_t length, const std::vector<uint8_t>& head) {
    // This check comes before the switch, so an image with these four bytes counts as sachen
    // whatever its type byte says. The byte at 0x107 is not compared.
    if (head[0x104] == 0x7C && head[0x105] == 0xE7 && head[0x106] == 0xC0 && head[0x108] == 0x17)
        return tmapper::sachen;
    switch (type) {
        // For types 0x00, 0x08 and 0x09 the file size decides too: exactly 0x8000 bytes (32 KiB)
        // still gives the plain controller, one byte more gives generic.
        case 0x00: return length > 0x8000 ? tmapper::generic : tmapper::mbcbase;
        case 0x08:
        case 0x09: return length > 0x8000 ? tmapper::generic : tmapper::romram;
        case 0x01:
        case 0x02:
        case 0x03: return tmapper::mbc1;
        case 0x05:
        case 0x06: return tmapper::mbc2;
        case 0x0B:
        case 0x0C:
        case 0x0D: return tmapper::mmm01;
        case 0x0F:
        case 0x10: return tmapper::mbc3timer;
        case 0x11:
        case 0x12:
        case 0x13: return tmapper::mbc3;
        case 0x19:
        case 0x1A:
        case 0x1B: return tmapper::mbc5;
        case 0x1C:
        case 0x1D:
        case 0x1E: return tmapper::mbc5rumble;
        case 0x22: return tmapper::mbc7;
        case 0xBE: return tmapper::bung;
        case 0xFC: return tmapper::camera;
        case 0xFE: return tmapper::huc3;
        case 0xFF: return tmapper::huc1;
        default: return tmapper::generic;
    }
}

bool isromname(const fs::path& p) {
    std::string e = p.extension().string();
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold in a non-ASCII name.
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e == ".gb" || e == ".gbc" || e == ".gmb" || e == ".sgb" || e == ".cgb";
}

TEST(testroms, everyromloadswithitsmapper) {
    const fs::path dir = yubtest::testromsdir();
    if (!fs::is_directory(dir)) GTEST_SKIP() << "test ROM folder " << dir << " not found (set YUB_TESTROMS)";
    std::map<std::string, std::vector<std::string>> bymessage;
    size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || !isromname(e.path())) continue;
        ++count;
        // The buffer starts zeroed, so a file shorter than 0x150 bytes leaves zeros in the rest
        // and its missing type byte reads as 0x00.
        std::vector<uint8_t> head(0x150);
        std::ifstream(e.path(), std::ios::binary).read(reinterpret_cast<char*>(head.data()), 0x150);
        const size_t length = fs::file_size(e.path());

        yub::pagetable pages{}; // outlives the cartridge, which clears its entries when destroyed
        std::string messages;
        tmapper chosen{};
        auto cart = yub::loadromfile(e.path(), messages, nullptr, &chosen);
        const std::string rel = fs::relative(e.path(), dir).string();
        // A ROM that fails to load ends the whole test here, before the summary. A wrong
        // controller is only recorded, and the loop goes on.
        ASSERT_TRUE(cart) << rel << ": " << messages;
        EXPECT_EQ(chosen, expectedmapper(head[0x147], length, head))
            << rel << ": type " << std::hex << int(head[0x147]) << " got " << yub::mapperclassname(chosen);
        cart->pages = &pages;
        cart->init();
        // These reads go through the page table attached just above, so they check the mapping and
        // not only the loaded bytes. All three addresses lie below 0x150, within head.
        for (uint16_t a : {0x0100, 0x0147, 0x014F}) EXPECT_EQ(yub::pageread(pages, a), head[a]) << rel;

        size_t start = 0;
        // Splits the messages at CR LF. For "a\r\nb" the first pass takes "a" and sets start to 3;
        // the second finds no separator, and substr cuts the oversized length down to the
        // remaining "b".
        while (start <= messages.size() && !messages.empty()) {
            const size_t end = messages.find("\r\n", start);
            bymessage[messages.substr(start, end - start)].push_back(rel);
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }
    if (count == 0) GTEST_SKIP() << "no ROM files under " << dir;
    std::cout << count << " test ROMs loaded\n";
    for (const auto& [m, roms] : bymessage) {
        std::cout << "load message \"" << m << "\": " << roms.size() << " ROMs, e.g. " << roms.front()
                  << "\n";
    }
}

} // namespace
