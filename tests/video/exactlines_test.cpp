// The exact pixel pipeline against the line routines on lines without mid-line writes: every public
// picture test and every game runs on two machines side by side, one drawing every monochrome-mode
// line through the pipeline, and each frame's picture must be the same. A table of the programs,
// frames and differing lines is printed.
#include "state/statemachine.h"
#include "testdata.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct program {
    fs::path rom;
    int model; // as SystemMode: 0 DMG, 1 GBC
    int frames;
};

std::vector<uint8_t> readfile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The screenshot tests of the manifest on both models, and the games.
std::vector<program> programs() {
    std::vector<program> list;
    const fs::path roms = yubtest::testromsdir();
    std::ifstream manifest(roms / "manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream f(line);
        std::string path, suite, model, judge;
        if (!std::getline(f, path, '\t') || !std::getline(f, suite, '\t') || !std::getline(f, model, '\t') ||
            !std::getline(f, judge, '\t'))
            continue;
        if (judge != "screenshot" || (model != "dmg" && model != "cgb")) continue;
        list.push_back({roms / path, model == "dmg" ? 0 : 1, 120});
    }
    const fs::path games = fs::path(YUB_SHARED_DIR) / "games";
    if (fs::is_directory(games))
        for (const auto& d : fs::recursive_directory_iterator(games))
            if (d.path().extension() == ".gb" || d.path().extension() == ".gbc")
                for (int model : {0, 1}) list.push_back({d.path(), model, 600});
    return list;
}

TEST(ExactLines, ThePipelineDrawsWhatTheLineRoutinesDrawOnLinesWithoutWrites) {
    const std::vector<program> list = programs();
    if (list.empty()) GTEST_SKIP() << "no test ROMs or games in " << yubtest::testromsdir();
    int failed = 0;
    std::printf("%-70s %-5s %7s %9s\n", "program", "model", "frames", "differing");
    for (const program& p : list) {
        const std::vector<uint8_t> rom = readfile(p.rom);
        if (rom.empty()) continue;
        yubtest::tpicturemachine fast(rom, p.model), exact(rom, p.model);
        exact.draw.exactalways = true;
        long differing = 0;
        for (int frame = 0; frame < p.frames; ++frame) {
            fast.gb.runframe();
            exact.gb.runframe();
            const auto& a = fast.output.ownbuffer;
            const auto& b = exact.output.ownbuffer;
            const size_t pitch = a.size() / 144;
            for (size_t y = 0; y < 144 && pitch; ++y)
                if (std::memcmp(&a[y * pitch], &b[y * pitch], pitch) != 0) ++differing;
        }
        const std::string name = fs::relative(p.rom, p.rom.parent_path().parent_path()).string();
        std::printf("%-70s %-5s %7d %9ld\n", name.c_str(), p.model ? "cgb" : "dmg", p.frames, differing);
        if (differing) {
            ++failed;
            ADD_FAILURE() << p.rom << " (" << (p.model ? "cgb" : "dmg") << "): " << differing
                          << " lines differ";
        }
    }
    std::printf("%zu programs, %d with differing lines\n", list.size(), failed);
}

} // namespace
