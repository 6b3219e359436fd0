#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "manifest.h"
#include "plan.h"
#include "testdata.h"

using namespace yub::conf;

namespace {

struct DetailCase {
    const char* text;
    std::map<std::string, std::string> want;
};

class ParseDetail : public ::testing::TestWithParam<DetailCase> {};

TEST_P(ParseDetail, SplitsPairs) { EXPECT_EQ(parse_detail(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDetail,
    ::testing::Values(DetailCase{"", {}},
                      DetailCase{"out=serial; timeout_s=10", {{"out", "serial"}, {"timeout_s", "10"}}},
                      // '=' inside a value belongs to the value
                      DetailCase{"rule=A001..A003==DE B0 61, A000==0x80; run_s=2",
                                 {{"rule", "A001..A003==DE B0 61, A000==0x80"}, {"run_s", "2"}}},
                      // a piece that is not key=value continues the previous value
                      DetailCase{"note=first; second part; hw=CGB",
                                 {{"note", "first; second part"}, {"hw", "CGB"}}},
                      DetailCase{"note=x; FF80 = actual", {{"note", "x; FF80 = actual"}}},
                      DetailCase{"key=", {{"key", ""}}}));

TEST(SplitList, SplitsAtBarsAndDropsBlanks) {
    EXPECT_EQ(split_list("a.png|b.png"), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(split_list(" a.png | b.png |"), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(split_list("one.png"), (std::vector<std::string>{"one.png"}));
    EXPECT_TRUE(split_list("").empty());
}

TEST(ParseManifest, ReadsRowsAfterTheHeader) {
    std::istringstream in("path\tsuite\tmodel\tcriterion\tdetail\r\n"
                          "roms/a/x.gb\ta\tdmg\tserial_passed\tout=serial; timeout_s=10\r\n"
                          "\n"
                          "roms/b/y.gb\tb\tany\tother\t\n"
                          "roms/c/z.gb\tc\tcgb\tscreenshot\n");
    auto rows = parse_manifest(in);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].path, "roms/a/x.gb");
    EXPECT_EQ(rows[0].suite, "a");
    EXPECT_EQ(rows[0].model, "dmg");
    EXPECT_EQ(rows[0].criterion, "serial_passed");
    EXPECT_EQ(rows[0].get("timeout_s"), "10"); // the CR of the line end is gone
    EXPECT_EQ(rows[0].line, 2);
    EXPECT_TRUE(rows[1].detail.empty());
    EXPECT_EQ(rows[1].line, 4);
    EXPECT_EQ(rows[2].get("missing"), "");
    EXPECT_FALSE(rows[2].has("missing"));
}

TEST(ParseManifest, RejectsBadInputNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "no header"},
        {"roms/a/x.gb\ta\tdmg\tother\t\n", "line 1: expected the header"},
        {"path\tsuite\tmodel\tcriterion\tdetail\nroms/a/x.gb\ta\tdmg\n",
         "line 2: expected 5 columns, found 3"},
        {"path\tsuite\tmodel\tcriterion\tdetail\nx\ta\tdmg\tother\td\textra\n",
         "line 2: expected 5 columns, found 6"},
        {"path\tsuite\tmodel\tcriterion\tdetail\n\ta\tdmg\tother\t\n", "line 2: empty"},
    };
    for (auto& c : cases) {
        std::istringstream in(c.text);
        try {
            parse_manifest(in);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ManifestError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The real corpus: every row must parse into known keys and reach a judge, so a manifest change
// that the runner would silently misread shows up here.
TEST(RealManifest, EveryRowIsUnderstood) {
    auto file = yubtest::testromsdir() / "manifest.tsv";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "test ROMs not found at " << file << " (set YUB_TESTROMS)";
    auto rows = load_manifest(file);
    ASSERT_FALSE(rows.empty());
    const std::set<std::string> keys = {"hw",          "rule",
                                        "out",         "timeout_s",
                                        "run_s",       "run_frames",
                                        "exit",        "ref",
                                        "ref_dmg",     "ref_cgb",
                                        "compare",     "note",
                                        "size",        "alt_screenshot_ref",
                                        "alt_compare", "typical_s",
                                        "other_refs",  "header_cgb_only"};
    std::set<std::pair<std::string, std::string>> seen;
    for (auto& r : rows) {
        for (auto& [k, v] : r.detail) EXPECT_TRUE(keys.count(k)) << r.path << ": unknown key " << k;
        EXPECT_TRUE(seen.insert({r.path, r.model}).second) << r.path << " " << r.model << " twice";
        auto plan = plan_row(r, yubtest::testromsdir());
        EXPECT_EQ(plan.not_judged, "") << r.path;
        EXPECT_GT(plan.frames, 0) << r.path;
        for (auto& ref : plan.refs) EXPECT_TRUE(std::filesystem::exists(ref.file)) << ref.file;
        for (auto& ref : plan.fallback_refs) EXPECT_TRUE(std::filesystem::exists(ref.file)) << ref.file;
        for (auto& ref : plan.ram_refs) EXPECT_TRUE(std::filesystem::exists(ref)) << ref;
        EXPECT_TRUE(std::filesystem::exists(yubtest::testromsdir() / r.path)) << r.path;
    }
}

} // namespace
