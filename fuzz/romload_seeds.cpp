// Writes a small starting corpus for romload_fuzz into the folder given: a plain ROM image and the
// same image in a gzip file and in zip files (deflated and stored), each behind its selector byte.
#include "archivefixture.h"
#include "cartfixture.h"
#include <cstdio>
#include <fstream>

namespace {
void seed(const std::filesystem::path& dir, const char* name, uint8_t selector,
          const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir / name, std::ios::binary);
    f.put(char(selector));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: romload_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> rom = carttest::makerom(0x03, 0, 2);                   // MBC1, 32 KiB, 8 KiB RAM
    for (size_t i = 0x200; i < 0x600; ++i) rom[i] = uint8_t(i * 37 + (i >> 3)); // some code-like bytes
    carttest::fixchecksums(rom);
    seed(dir, "plain", 0, rom);
    seed(dir, "gzip", 1,
         carttest::makegzip(rom, carttest::gz_name | carttest::gz_extra | carttest::gz_comment));
    seed(dir, "zip", 1, carttest::makezip({{"readme.txt", {'h', 'i'}}, {"dir/game.gbc", rom}}).bytes);
    carttest::tzipentry stored{"game.gb", rom};
    stored.method = 0;
    seed(dir, "zipstored", 1, carttest::makezip({stored}).bytes);
    std::vector<uint8_t> timer = carttest::makerom(0x10, 1, 3);
    seed(dir, "mbc3timer", 2, timer);
    return 0;
}
