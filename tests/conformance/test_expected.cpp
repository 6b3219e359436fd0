#include <gtest/gtest.h>
#include <sstream>

#include "expected.h"
#include "testutil.h"

using namespace yub::conf;

namespace {

TEST(Expected, ParsesAndWritesSorted) {
    std::istringstream in("path\tmodel\r\n"
                          "roms/b.gb\tdmg\n"
                          "\n"
                          "roms/a.gb\tcgb\n"
                          "roms/a.gb\tany\n"
                          "roms/b.gb\tdmg\n");
    auto set = parse_expected(in);
    EXPECT_EQ(set.size(), 3u);
    std::ostringstream out;
    write_expected(out, set);
    EXPECT_EQ(out.str(), "path\tmodel\nroms/a.gb\tany\nroms/a.gb\tcgb\nroms/b.gb\tdmg\n");
    std::istringstream again(out.str());
    EXPECT_EQ(parse_expected(again), set);
}

TEST(Expected, RejectsMalformedFiles) {
    for (const char* text :
         {"roms/a.gb\tdmg\n", "path\tmodel\nroms/a.gb\n", "path\tmodel\nroms/a.gb\tdmg\textra\n",
          "path\tmodel\n\tdmg\n", "path\tmodel\nroms/a.gb\t\n", "path\n"}) {
        std::istringstream in(text);
        EXPECT_THROW(parse_expected(in), ExpectedError) << text;
    }
    std::istringstream empty_list("path\tmodel\n");
    EXPECT_TRUE(parse_expected(empty_list).empty());
}

TEST(Expected, SaveReplacesTheFile) {
    yub::conf::testing::TempDir dir;
    auto file = dir.path() / "expected.tsv";
    yub::conf::testing::write_file(file, "old");
    save_expected(file, {{"roms/x.gb", "dmg"}});
    EXPECT_EQ(yub::conf::testing::read_file(file), "path\tmodel\nroms/x.gb\tdmg\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "expected.tsv.tmp"));
    EXPECT_EQ(read_expected(file).size(), 1u);
    EXPECT_THROW(read_expected(dir.path() / "absent.tsv"), ExpectedError);
}

const TestKey A{"a.gb", "dmg"}, B{"b.gb", "dmg"}, C{"c.gb", "cgb"}, D{"d.gb", "any"}, Gone{"gone.gb", "dmg"};

TEST(Expected, ComparisonSortsOutcomes) {
    // A listed and passing, B listed and failing, C passing and new, D listed but not run
    // (filtered out), Gone listed and no longer in the manifest.
    ExpectedSet expected = {A, B, D, Gone};
    std::vector<RunEntry> run = {{A, true}, {B, false}, {C, true}};
    std::set<TestKey> all = {A, B, C, D};
    auto c = compare_expected(expected, run, all);
    EXPECT_EQ(c.regressions, std::vector<TestKey>{B});
    EXPECT_EQ(c.new_passes, std::vector<TestKey>{C});
    EXPECT_EQ(c.unknown, std::vector<TestKey>{Gone});
    EXPECT_FALSE(c.ok());

    auto fine = compare_expected({A}, run, all);
    EXPECT_TRUE(fine.ok());
    EXPECT_EQ(fine.new_passes, std::vector<TestKey>{C});

    // the same path under another model is another test
    auto models = compare_expected({{"a.gb", "cgb"}}, run, all);
    EXPECT_EQ(models.unknown.size(), 1u);
}

TEST(Expected, UpdateTakesPassesAndKeepsWhatWasNotRun) {
    ExpectedSet expected = {A, B, D, Gone};
    std::vector<RunEntry> run = {{A, true}, {B, false}, {C, true}};
    std::set<TestKey> all = {A, B, C, D};
    EXPECT_EQ(updated_expected(expected, run, all), (ExpectedSet{A, C, D}));
}

} // namespace
