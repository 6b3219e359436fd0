// yub-asm: builds a 32 KiB cartridge image from an assembly source (the format is described in
// romassembler.h). With a third argument it also writes a C++ file that holds the image as bytes,
// for the program that embeds it.
#include "app/romassembler.h"
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

bool writefile(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

std::string embedding(const std::vector<uint8_t>& image) {
    std::string t = "// Made by yub-asm at build time.\n#include \"app/demo/demorom.h\"\n\nnamespace {\n"
                    "const uint8_t bytes[] = {";
    char hex[16];
    for (size_t i = 0; i < image.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%s0x%02X,", i % 16 ? " " : "\n    ", image[i]);
        t += hex;
    }
    t += "\n};\n} // namespace\n\nstd::span<const uint8_t> yub::demorom() { return bytes; }\n";
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: yub-asm SOURCE OUTPUT.gb [OUTPUT.cpp]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 2;
    }
    std::vector<uint8_t> image;
    try {
        image = yub::assemblerom(source.str());
    } catch (const yub::tromsourceerror& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    if (!writefile(argv[2], std::string(image.begin(), image.end())) ||
        (argc == 4 && !writefile(argv[3], embedding(image)))) {
        std::cerr << "cannot write " << (argc == 4 ? argv[3] : argv[2]) << "\n";
        return 2;
    }
    return 0;
}
