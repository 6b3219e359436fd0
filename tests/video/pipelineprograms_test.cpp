// A program of ours that writes the BG palette twice in the middle of every line, run through
// yub-headless as a user runs it: the writes land 4 columns apart for every M-cycle between them,
// the monochrome console shows the OR of the old and new value for one pixel at each, and an object
// between them holds the picture back by its fetch (6 dots, 5 more at the start of a BG tile).
#include "../tempdir.h"
#include "video/borderpicture.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::optional<yub::tborderpicture> screenshot(const std::string& model) {
    yubtest::ttempdir dir;
    const fs::path shot = dir.path / "shot.bmp";
    const std::string cmd = std::string(YUB_HEADLESS) + " '" + MIDLINE_BGP_ROM + "' --model " + model +
                            " --frames 30 --screenshot '" + shot.string() + "' > /dev/null 2>&1";
    const int w = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0) << cmd;
    return yub::readborderbmp(shot);
}

TEST(PipelinePrograms, MidLinePaletteWritesLandAtTheirDotOnBothConsoles) {
    for (const std::string model : {"dmg", "cgb"}) {
        SCOPED_TRACE(model);
        const auto p = screenshot(model);
        ASSERT_TRUE(p) << "no screenshot";
        ASSERT_EQ(p->width, 160);
        const bool orpixel = model == "dmg";
        int first = -1;
        // Line 0 follows VBlank, where the wait for OAM search ends differently: lines 1-143.
        for (int y = 1; y < 144; ++y) {
            SCOPED_TRACE(testing::Message() << "line " << y);
            const uint32_t before = p->at(0, y);
            int c1 = 0;
            while (c1 < 160 && p->at(c1, y) == before) ++c1;
            ASSERT_LT(c1, 150);
            if (first < 0) first = c1;
            EXPECT_EQ(c1, first) << "the first write lands at the same column on every line";
            const int shown = c1 + (orpixel ? 1 : 0); // the new value from here
            const uint32_t after = p->at(shown, y);
            EXPECT_NE(after, before);
            if (orpixel) {
                EXPECT_NE(p->at(c1, y), after) << "the OR of both values for one pixel";
                EXPECT_EQ(p->at(c1, y), p->at(first, 1));
            }
            // 8 M-cycles from write to write: 32 columns; with the object, 11 dots of its fetch less.
            const bool object = y >= 72 && y < 80;
            const int c2 = c1 + (object ? 21 : 32);
            for (int x = shown; x < c2; ++x) ASSERT_EQ(p->at(x, y), after) << "column " << x;
            if (orpixel) {
                EXPECT_EQ(p->at(c2, y), p->at(c1, y)) << "column " << c2;
            }
            for (int x = c2 + (orpixel ? 1 : 0); x < 160; ++x)
                ASSERT_EQ(p->at(x, y), before) << "column " << x;
        }
    }
}

} // namespace
