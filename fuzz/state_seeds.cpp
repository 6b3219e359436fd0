// Writes a starting corpus for state_fuzz into the folder given: a state of the monochrome and of
// the colour machine, each behind its selector byte.
#include "statefuzzmachine.h"
#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: state_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (int colour = 0; colour < 2; ++colour) {
        tfuzzmachine m(colour);
        m.gb.runframe();
        const auto state = yub::savestatebytes(m.gb, m.md5, "fuzz.gb");
        std::ofstream f(dir / (colour ? "colour" : "mono"), std::ios::binary);
        f.put(char(colour));
        f.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
    }
    return 0;
}
