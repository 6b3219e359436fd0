/*
 * Checks the conformance runner from a manifest row to the exit code. The PlanRow and HeadlessArgs
 * tests feed hand-built rows to plan_row and headless_args and compare the resulting plan and
 * command line. The EndToEnd tests write a small corpus into a temporary folder, put a shell
 * script in the emulator's place and call conformance_main on it, reading its output streams and
 * the expected list afterwards. The script picks its output by the ROM's base name, so its cases,
 * the manifest text and the files made in SetUp have to agree.
 */
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "image.h"
#include "plan.h"
#include "runner.h"
#include "testutil.h"

using namespace yub::conf;
using yub::conf::testing::TempDir;
using yub::conf::testing::write_file;

namespace {

// The detail text goes through parse_detail, so the planning tests also cover the "key=value;
// key=value" format. Path and suite are fixed because these tests vary just the model, criterion
// and detail.
ManifestRow row(const std::string& model, const std::string& criterion, const std::string& detail) {
    ManifestRow r;
    r.path = "roms/s/x.gb";
    r.suite = "s";
    r.model = model;
    r.criterion = criterion;
    r.detail = parse_detail(detail);
    return r;
}

// The hw text can override the model column. A dmg row moves to sgb when its hardware list names
// Super Game Boys without dmg, as in "S = sgb,sgb2", but "G+S = dmg,mgb,sgb,sgb2" stays on dmg.
// The model "any" becomes "auto".
TEST(PlanRow, ModelFromModelAndHardware) {
    struct Case {
        const char* model;
        const char* hw;
        const char* want;
    } cases[] = {
        {"dmg", "DMG-CPU 0 only", "dmg"},         {"cgb", "CGB", "cgb"},      {"any", "all models", "auto"},
        {"dmg", "S = sgb,sgb2", "sgb"},           {"dmg", "SGB only", "sgb"}, {"dmg", "SGB2 only", "sgb"},
        {"dmg", "G+S = dmg,mgb,sgb,sgb2", "dmg"},
    };
    for (auto& c : cases) {
        auto p = plan_row(row(c.model, "mooneye_regs", std::string("hw=") + c.hw + "; timeout_s=120"), "/c");
        EXPECT_EQ(p.model, c.want) << c.model << " " << c.hw;
        EXPECT_EQ(p.not_judged, "");
    }
    // A model with no counterpart here is reported through not_judged, not run on a substitute
    // model.
    EXPECT_NE(plan_row(row("gba", "mooneye_regs", ""), "/c").not_judged, "");
}

TEST(PlanRow, JudgeAndLength) {
    struct Case {
        const char* criterion;
        const char* detail;
        Judge judge;
        // Seconds become frames at about 59.73 frames a second, rounded up: 10 s is 597.3 frames
        // and gives 598, 0.5 s is 29.9 and gives 30. A row with no length at all gets 600.
        long frames;
        bool until_breakpoint;
    } cases[] = {
        {"serial_passed", "out=serial; timeout_s=10", Judge::serial, 598, false},
        {"serial_passed", "out=a000; timeout_s=60", Judge::a000, 3584, false},
        {"mooneye_regs", "timeout_s=120; typical_s=2", Judge::mooneye, 7168, true},
        // run_frames wins over run_s
        {"other", "rule=read HRAM FF82 after the run: 0x01 = pass, 0xFF = fail; run_s=0.04; run_frames=2",
         Judge::ff82, 2, false},
        {"other", "rule=read HRAM FF82 after the run: 0x01 = pass, 0xFF = fail; run_s=0.5", Judge::ff82, 30,
         false},
        {"screenshot", "ref=r.png; run_s=2; exit=LD B,B", Judge::screenshot, 120, false},
        {"other", "rule=run, then compare cartridge RAM from A000 with the dumps in ref; ref=r.sav; run_s=10",
         Judge::sram, 598, false},
        {"serial_passed", "out=serial", Judge::serial, 600, false},
    };
    for (auto& c : cases) {
        auto p = plan_row(row("dmg", c.criterion, c.detail), "/c");
        EXPECT_EQ(p.judge, c.judge) << c.detail;
        EXPECT_EQ(p.frames, c.frames) << c.detail;
        // A screenshot row runs its full length even when its detail has "exit=LD B,B"; of these
        // rows, just the mooneye one stops at the breakpoint.
        EXPECT_EQ(p.until_breakpoint, c.until_breakpoint) << c.detail;
        EXPECT_EQ(p.not_judged, "") << c.detail;
    }
}

// Each row lacks something a verdict needs: a rule that is recognised, a known output channel, a
// reference picture, a known criterion or a RAM reference. The reason lands in not_judged, so such
// a row can be shown as skipped and not counted as a failure.
TEST(PlanRow, RowsWithoutAJudgeAreNotJudged) {
    EXPECT_NE(plan_row(row("dmg", "other", "rule=look at the screen"), "/c").not_judged, "");
    EXPECT_NE(plan_row(row("dmg", "serial_passed", "out=beeps"), "/c").not_judged, "");
    EXPECT_NE(plan_row(row("dmg", "screenshot", "run_s=2"), "/c").not_judged, "");
    EXPECT_NE(plan_row(row("dmg", "telepathy", ""), "/c").not_judged, "");
    // The rule itself is known here, but other_refs holds dumps of other models and does not stand
    // in for the missing ref.
    EXPECT_NE(plan_row(row("dmg", "other", "rule=compare cartridge RAM; other_refs=r.sav"), "/c").not_judged,
              "");
}

// Informational is a separate state from not judged: the row has neither a rule nor a reference,
// so not_judged stays empty, the judge is none and the note becomes the reason. Without a note the
// reason is "no pass rule".
TEST(PlanRow, RowsWithoutAPassRuleAreInformational) {
    auto info =
        plan_row(row("any", "other", "run_s=10; note=no hardware RAM dump published, informational"), "/c");
    EXPECT_EQ(info.not_judged, "");
    EXPECT_EQ(info.judge, Judge::none);
    EXPECT_EQ(info.informational, "no hardware RAM dump published, informational");
    EXPECT_EQ(plan_row(row("any", "other", "run_s=10"), "/c").informational, "no pass rule");
    // a reference without a rule is a manifest mistake, not an informational row
    EXPECT_EQ(plan_row(row("any", "other", "ref=r.sav"), "/c").informational, "");
}

TEST(PlanRow, ReferencesAndTheirComparison) {
    // Three keys contribute references here, in the order ref, ref_dmg, ref_cgb, and the corpus
    // root "/c" is put in front of their paths. The remark in parentheses after "exact" must not
    // disturb the comparison mode.
    auto shot =
        plan_row(row("any", "screenshot",
                     "ref=refs/a.png; ref_dmg=refs/c-sp/d.png; ref_cgb=refs/c-sp/c.png; compare=exact (0 "
                     "differing pixels); alt_screenshot_ref=refs/shootout/s.png"),
                 "/c");
    ASSERT_EQ(shot.refs.size(), 3u); // the second opinion from another program is not a reference
    EXPECT_EQ(shot.refs[0].file, "/c/refs/a.png");
    EXPECT_EQ(shot.refs[1].file, "/c/refs/c-sp/d.png");
    for (auto& r : shot.refs) EXPECT_EQ(r.mode, CompareMode::exact);

    // The parenthesis follows the mode name without a space here, and the mode must still be
    // recognised.
    auto luma = plan_row(row("any", "screenshot", "ref=refs/r.png; compare=luma_tol50(convert both)"), "/c");
    ASSERT_EQ(luma.refs.size(), 1u);
    EXPECT_EQ(luma.refs[0].mode, CompareMode::luma_tol50);

    // An A000 row keeps its pictures in fallback_refs, because they count just when the ROM leaves
    // no A000 block. The "|" separates files, and alt_compare assigns a mode by folder: files
    // under c-sp compare exactly, those under shootout with luma_tol50.
    auto a000 =
        plan_row(row("any", "serial_passed",
                     "out=a000; alt_screenshot_ref=refs/c-sp/h.png|refs/shootout/h.png; alt_compare=c-sp "
                     "refs: exact, shootout refs: luma_tol50"),
                 "/c");
    ASSERT_EQ(a000.fallback_refs.size(), 2u);
    EXPECT_EQ(a000.fallback_refs[0].mode, CompareMode::exact);
    EXPECT_EQ(a000.fallback_refs[1].mode, CompareMode::luma_tol50);
    EXPECT_TRUE(a000.refs.empty());

    // The real consoles' dumps are the references; the other models' dumps are not targets.
    auto sram = plan_row(row("cgb", "other",
                             "rule=compare cartridge RAM; ref=refs/t/real_gb.sav|refs/t/real_gbp.sav; "
                             "other_refs=refs/t/real_gba.sav"),
                         "/c");
    EXPECT_EQ(sram.ram_refs,
              (std::vector<std::filesystem::path>{"/c/refs/t/real_gb.sav", "/c/refs/t/real_gbp.sav"}));
    EXPECT_TRUE(sram.refs.empty());
}

// Compares whole argument lists, so a missing, extra or reordered option fails the test.
TEST(HeadlessArgs, AsTheJudgeNeeds) {
    using V = std::vector<std::string>;
    auto args = [](const char* model, const char* criterion, const char* detail, const char* shot = "") {
        // The cartridge RAM path is handed over for all these rows, yet it may appear in the
        // command line just for the row judged by its RAM dump. The default empty screenshot path
        // stands for a run without a picture.
        return headless_args(plan_row(row(model, criterion, detail), "/c"), "/c/x.gb", shot, "/t/r.sav");
    };
    EXPECT_EQ(args("any", "mooneye_regs", "timeout_s=120"),
              (V{"/c/x.gb", "--model", "auto", "--frames", "7168", "--until-breakpoint", "--regs"}));
    EXPECT_EQ(args("cgb", "serial_passed", "out=serial; timeout_s=10"),
              (V{"/c/x.gb", "--model", "cgb", "--frames", "598", "--serial"}));
    EXPECT_EQ(args("dmg", "serial_passed", "out=a000; timeout_s=10"),
              (V{"/c/x.gb", "--model", "dmg", "--frames", "598", "--peek", "A000:1000"}));
    // Three bytes from FF80 cover the value read, the value expected and the verdict at FF82, so a
    // failure can report all of them from a single run.
    EXPECT_EQ(args("dmg", "other", "rule=FF82: 0x01 = pass; run_frames=2"),
              (V{"/c/x.gb", "--model", "dmg", "--frames", "2", "--peek", "FF80:3"}));
    EXPECT_EQ(args("dmg", "screenshot", "ref=r.png; run_s=2", "/t/s.png"),
              (V{"/c/x.gb", "--model", "dmg", "--frames", "120", "--screenshot", "/t/s.png", "--setting",
                 "LCDcolors=0"}));
    EXPECT_EQ(args("cgb", "other", "rule=compare cartridge RAM; ref=r.sav; run_s=10"),
              (V{"/c/x.gb", "--model", "cgb", "--frames", "598", "--dump-sram", "/t/r.sav"}));
}

// A stand-in for yub-headless: canned output per ROM name, and a check that the runner passed the
// arguments the row calls for.
const char* fake_headless = R"(#!/bin/sh
dir=$(dirname "$0")
rom=$(basename "$1"); shift
shot=""; model=""; sram=""; all="$*"
while [ $# -gt 0 ]; do
    case "$1" in
        --screenshot) shot="$2"; shift ;;
        --model) model="$2"; shift ;;
        --dump-sram) sram="$2"; shift ;;
    esac
    shift
done
case "$rom" in
    serial_pass.gb) printf '%s\n' 'serial: cpu_instrs\x0a\x0a01:ok\x0a\x0aPassed all tests\x0a' 'frames: 598' ;;
    serial_fail.gb) printf '%s\n' 'serial: 01:ok  02:01\x0a\x0aFailed 1 tests\x0a' ;;
    mooneye_sgb.gb)
        echo 'breakpoint: PC=4823'
        if [ "$model" = sgb ]; then
            echo 'regs: AF=0000 BC=0305 DE=080D HL=1522 SP=DFFF PC=4824'
        else
            echo 'regs: AF=0000 BC=4242 DE=4242 HL=4242 SP=DFFF PC=4824'
        fi ;;
    micro_fail.gb) echo 'peek FF80: 84 80 FF' ;;
    a000_pass.gb) echo 'peek A000: 00 DE B0 61 50 61 73 73 65 64 0A 00' ;;
    a000_screen.gb)
        echo 'peek A000: FF FF FF FF'
        if [ -n "$shot" ]; then cp "$dir/good.png" "$shot"; fi ;;
    a000_noshot.gb)
        if [ -n "$shot" ]; then echo 'yub-headless: --screenshot: not supported' >&2; exit 2; fi
        echo 'peek A000: FF FF FF FF' ;;
    acid.gb)
        case "$all" in *"--until-breakpoint"*) exit 3 ;; esac
        cp "$dir/good.png" "$shot" ;;
    acid_wrong.gb) cp "$dir/bad.png" "$shot" ;;
    noscreenshot.gb) echo 'yub-headless: --screenshot: not supported' >&2; exit 2 ;;
    sram_pass.gb) printf 'RAM\001\377' > "$sram" ;;
    sram_fail.gb) printf 'RAN\001\377' > "$sram" ;;
    crash.gb) kill -SEGV $$ ;;
    hang.gb) sleep 30 ;;
    *) echo "yub-headless: unexpected ROM $rom" >&2; exit 2 ;;
esac
exit 0
)";

// Each row is aimed at one outcome, and a new ROM also needs a case in the script and a file in
// SetUp. The exceptions are deliberate: missing.gb gets no file, while odd.gb and info.gb get
// files but no script case, since they must be skipped without being started.
const char* fake_manifest =
    "path\tsuite\tmodel\tcriterion\tdetail\n"
    "roms/blargg/serial_pass.gb\tblargg\tany\tserial_passed\tout=serial; timeout_s=10\n"
    "roms/blargg/serial_fail.gb\tblargg\tany\tserial_passed\tout=serial; timeout_s=10\n"
    "roms/blargg/a000_pass.gb\tblargg\tdmg\tserial_passed\tout=a000; timeout_s=10\n"
    "roms/blargg/a000_screen.gb\tblargg\tcgb\tserial_passed\tout=a000; timeout_s=10; "
    "alt_screenshot_ref=refs/ref.png; alt_compare=c-sp refs: exact\n"
    "roms/blargg/a000_noshot.gb\tblargg\tany\tserial_passed\tout=a000; timeout_s=10; "
    "alt_screenshot_ref=refs/ref.png\n"
    "roms/mts/mooneye_sgb.gb\tmts\tdmg\tmooneye_regs\thw=S = sgb,sgb2; timeout_s=120\n"
    "roms/mts/crash.gb\tmts\tany\tmooneye_regs\ttimeout_s=120\n"
    "roms/mts/hang.gb\tmts\tany\tmooneye_regs\ttimeout_s=120\n"
    "roms/mts/missing.gb\tmts\tany\tmooneye_regs\ttimeout_s=120\n"
    "roms/micro/micro_fail.gb\tmicro\tdmg\tother\trule=read HRAM FF82 after the run: 0x01 = pass, 0xFF = "
    "fail; "
    "run_frames=2\n"
    "roms/micro/odd.gb\tmicro\tdmg\tother\trule=watch the screen\n"
    "roms/acid/acid.gb\tacid\tdmg\tscreenshot\tref=refs/ref.png; exit=LD B,B; run_s=2; compare=exact\n"
    "roms/acid/acid_wrong.gb\tacid\tdmg\tscreenshot\tref=refs/ref.png; run_s=2; compare=exact\n"
    "roms/acid/noscreenshot.gb\tacid\tcgb\tscreenshot\tref=refs/ref.png; run_s=2; compare=exact\n"
    "roms/hw/sram_pass.gb\thw\tcgb\tother\trule=compare cartridge RAM; ref=refs/gb.sav|refs/gbc.sav; "
    "run_s=10\n"
    "roms/hw/sram_fail.gb\thw\tcgb\tother\trule=compare cartridge RAM; ref=refs/gbc.sav; run_s=10\n"
    "roms/hw/info.gb\thw\tany\tother\trun_s=10; note=no hardware RAM dump published\n";

// Gives each test its own corpus, fake emulator and expected list. Googletest builds a new fixture
// object for each test, so a rewritten expected.tsv does not leak into the next one.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        corpus = dir.path() / "corpus";
        write_file(corpus / "manifest.tsv", fake_manifest);
        // The contents do not matter, because the script looks at the file name alone; the files
        // just have to exist. Leaving out mts/missing.gb produces the "ROM missing" skip.
        for (const char* rom :
             {"blargg/serial_pass.gb", "blargg/serial_fail.gb", "blargg/a000_pass.gb",
              "blargg/a000_screen.gb", "blargg/a000_noshot.gb", "mts/mooneye_sgb.gb", "mts/crash.gb",
              "mts/hang.gb", "micro/micro_fail.gb", "micro/odd.gb", "acid/acid.gb", "acid/acid_wrong.gb",
              "acid/noscreenshot.gb", "hw/sram_pass.gb", "hw/sram_fail.gb", "hw/info.gb"})
            write_file(corpus / "roms" / rom, "ROM");
        Image ref;
        ref.width = 160;
        ref.height = 144;
        ref.rgb.assign(160 * 144 * 3, 0xFF);
        // One black row on white gives the picture a feature that a blank screen would not match.
        for (int x = 0; x < 160; ++x) ref.set(x, 70, 0x000000);
        std::filesystem::create_directories(corpus / "refs");
        save_png(corpus / "refs" / "ref.png", ref);
        // The dump of sram_pass.gb is the bytes of "RAM", then 01 and FF. It differs from gb.sav
        // at the third byte but agrees with all four bytes of gbc.sav, so the test shows that one
        // matching reference is enough and that a longer dump is accepted.
        write_file(corpus / "refs" / "gb.sav", "RAX");
        write_file(corpus / "refs" / "gbc.sav", "RAM\001");
        // what the emulator draws: the same picture in the green scheme
        Image good = ref;
        // The colours differ from the reference everywhere although the shades correspond, so an
        // exact match has to compare shades and not raw RGB values.
        for (int y = 0; y < 144; ++y)
            for (int x = 0; x < 160; ++x) good.set(x, y, y == 70 ? 0x081820 : 0xE0F8D0);
        // The comma expression creates the bin folder while the arguments are evaluated, before
        // save_png opens its file. The script later finds both pictures there, next to itself.
        save_png(dir.path() / "bin" / "good.png",
                 (std::filesystem::create_directories(dir.path() / "bin"), good));
        // A single dark pixel on the light background yields the "1 pixels differ, first at (3,4)"
        // message that the table test expects.
        good.set(3, 4, 0x081820);
        save_png(dir.path() / "bin" / "bad.png", good);
        headless = dir.path() / "bin" / "yub-headless";
        write_file(headless, fake_headless);
        // A file written through a stream has no execute permission, and the runner could not
        // start the script without it.
        chmod(headless.c_str(), 0755);
        expected = dir.path() / "expected.tsv";
        // Just the header line: with no test listed, failing ROMs do not make a run return an
        // error.
        write_file(expected, "path\tmodel\n");
    }

    // Runs the real entry point with the fixture's paths and returns its exit code. The 3 s limit
    // keeps hang.gb, which sleeps for 30 s, from holding up the suite. Extra arguments go after
    // the common ones.
    int run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--headless",      headless.string(), "--testroms", corpus.string(), "--expected",
            expected.string(), "--timeout",       "3",          "--jobs",        "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Both streams are emptied first, so line_of and last_line see the latest run alone.
        out.str("");
        err.str("");
        return conformance_main(args, default_options(), out, err);
    }

    // The table line of a test: "  name  model  result  reason".
    std::string line_of(const std::string& name) {
        std::istringstream in(out.str());
        // The space after the name stops a longer file name with the same beginning from matching.
        for (std::string l; std::getline(in, l);)
            if (l.rfind("  " + name + " ", 0) == 0) return l;
        // The placeholder makes the caller's search fail with a message naming the absent test.
        return "(no line for " + name + ")";
    }
    // The totals must be the final line of the output. The newline is stripped by getline, and
    // empty output gives an empty string.
    std::string last_line() {
        std::string s = out.str(), last;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) last = l;
        return last;
    }

    TempDir dir;
    std::filesystem::path corpus, headless, expected;
    std::ostringstream out, err;
};

TEST_F(EndToEnd, JudgesEveryRowAndPrintsTablesAndTotals) {
    // The run succeeds despite eight failures, because a failure changes the exit code just for a
    // test listed in expected.tsv, and that list is empty here.
    EXPECT_EQ(run(), 0) << out.str() << err.str();
    const std::string text = out.str();
    struct Want {
        const char* name;
        const char* result;
        const char* reason;
    } wants[] = {
        {"serial_pass.gb", "pass", "Passed"},
        {"serial_fail.gb", "FAIL", "Failed 1 tests"},
        {"a000_pass.gb", "pass", "Passed"},
        {"a000_screen.gb", "pass", "no A000 block; screen matches ref.png (exact)"},
        {"a000_noshot.gb", "FAIL",
         "no A000 block; screenshot run: exit 2: yub-headless: --screenshot: not supported"},
        {"mooneye_sgb.gb", "pass", "Fibonacci registers"},
        {"crash.gb", "FAIL", "crashed (signal 11)"},
        {"hang.gb", "FAIL", "(wall clock)"}, // killed after the 3 s limit
        {"missing.gb", "skip", "ROM missing from the corpus"},
        {"micro_fail.gb", "FAIL", "FF82=FF (read 84, expected 80)"},
        {"odd.gb", "skip", "not judged"},
        {"acid.gb", "pass", "matches ref.png (exact)"},
        {"acid_wrong.gb", "FAIL", "ref.png: 1 pixels differ, first at (3,4)"},
        {"noscreenshot.gb", "FAIL", "exit 2: yub-headless: --screenshot: not supported"},
        {"sram_pass.gb", "pass", "equals gbc.sav"},
        {"sram_fail.gb", "FAIL", "gbc.sav: 1 bytes differ, first at 0002 (read 4E, expected 4D)"},
        {"info.gb", "skip", "informational: no hardware RAM dump published"},
    };
    for (auto& w : wants) {
        std::string l = line_of(w.name);
        // The surrounding spaces tie the match to the result column as a whole word.
        EXPECT_NE(l.find(std::string(" ") + w.result + " "), std::string::npos) << l;
        EXPECT_NE(l.find(w.reason), std::string::npos) << l;
    }
    // one table per suite, in manifest order, with its counts
    auto b = text.find("\nblargg: 3 passed, 2 failed\n"),
         m = text.find("\nmts: 1 passed, 2 failed, 1 skipped\n"),
         mi = text.find("\nmicro: 0 passed, 1 failed, 1 skipped\n"),
         a = text.find("\nacid: 1 passed, 2 failed\n"),
         h = text.find("\nhw: 1 passed, 1 failed, 1 skipped\n");
    // A heading that is not found gives npos, the largest value. The chain of less-than checks
    // together with the final check on h therefore proves that all five are present as well as in
    // order.
    EXPECT_NE(b, std::string::npos) << text;
    EXPECT_LT(b, m);
    EXPECT_LT(m, mi);
    EXPECT_LT(mi, a);
    EXPECT_LT(a, h);
    EXPECT_NE(h, std::string::npos);
    EXPECT_NE(text.find("new pass, add to expected.tsv"), std::string::npos);
    EXPECT_NE(text.find("  roms/blargg/serial_pass.gb\tany\n"), std::string::npos);
    // The sums of the suite lines: 3+1+0+1+1 passed, 2+2+1+2+1 failed and 1+1+1 skipped.
    EXPECT_EQ(last_line(), "6 passed, 8 failed, 3 skipped");
}

// Covers the three ways the list affects the exit code: a listed failure gives 1, a listed pass
// with an unlisted failure beside it gives 0, and a listed path unknown to the manifest gives 1.
TEST_F(EndToEnd, AListedTestThatFailsFailsTheRun) {
    write_file(expected, "path\tmodel\nroms/blargg/serial_pass.gb\tany\nroms/micro/micro_fail.gb\tdmg\n");
    EXPECT_EQ(run({"--filter", "roms/micro/"}), 1) << out.str();
    EXPECT_NE(out.str().find("listed in expected.tsv but not passing:\n  roms/micro/micro_fail.gb\tdmg"),
              std::string::npos)
        << out.str();
    // the filtered run did not judge serial_pass.gb, so its listing is neither kept to nor lost
    EXPECT_EQ(out.str().find("serial_pass"), std::string::npos) << out.str();
    EXPECT_EQ(last_line(), "0 passed, 1 failed, 1 skipped");

    // The filter matches inside the path, so "serial_" selects serial_pass.gb and serial_fail.gb.
    // The failing one is not listed and leaves the exit code at 0, and the passing one is listed
    // already, so it is not announced as new.
    write_file(expected, "path\tmodel\nroms/blargg/serial_pass.gb\tany\n");
    EXPECT_EQ(run({"--filter", "serial_"}), 0) << out.str();
    EXPECT_EQ(out.str().find("new pass"), std::string::npos) << out.str();

    // The stale entry is reported although the filter does not match it: the check against the
    // manifest covers the whole list.
    write_file(expected, "path\tmodel\nroms/blargg/renamed.gb\tany\n");
    EXPECT_EQ(run({"--filter", "serial_"}), 1);
    EXPECT_NE(out.str().find("not in the manifest:\n  roms/blargg/renamed.gb"), std::string::npos)
        << out.str();
}

TEST_F(EndToEnd, UpdateWritesThePassingTests) {
    write_file(expected, "path\tmodel\nroms/micro/micro_fail.gb\tdmg\nroms/acid/acid.gb\tdmg\n");
    // A filtered update replaces just the entries it judged. The acid and micro lines lie outside
    // "blargg/" and survive, even though micro_fail.gb would fail if run, and the merged list is
    // written sorted by path.
    EXPECT_EQ(run({"--update", "--filter", "blargg/"}), 0) << out.str();
    EXPECT_EQ(yub::conf::testing::read_file(expected), "path\tmodel\n"
                                                       "roms/acid/acid.gb\tdmg\n"
                                                       "roms/blargg/a000_pass.gb\tdmg\n"
                                                       "roms/blargg/a000_screen.gb\tcgb\n"
                                                       "roms/blargg/serial_pass.gb\tany\n"
                                                       "roms/micro/micro_fail.gb\tdmg\n");
    // an update drops a listed test that now fails
    EXPECT_EQ(run({"--update", "--filter", "micro/"}), 0) << out.str();
    EXPECT_EQ(yub::conf::testing::read_file(expected).find("micro_fail"), std::string::npos);
}

// A machine without the ROM corpus is not an error. The exit code is the one given with
// --skip-code, so a test driver can tell a skip from a pass.
TEST_F(EndToEnd, AbsentCorpusIsSkipped) {
    std::vector<std::string> args = {
        "--headless", headless.string(), "--testroms",  (dir.path() / "nothing").string(),
        "--expected", expected.string(), "--skip-code", "77"};
    EXPECT_EQ(conformance_main(args, default_options(), out, err), 77);
    EXPECT_NE(out.str().find("no test ROMs at"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("skipped"), std::string::npos);
    // Cuts off "--skip-code" and its value; without them a skipped run returns 0.
    args.resize(6);
    EXPECT_EQ(conformance_main(args, default_options(), out, err), 0);
}

// Code 2 is kept apart from the 1 that a regression returns, and the cause goes to the error
// stream.
TEST_F(EndToEnd, SetupErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--headless", (dir.path() / "absent").string(), "--testroms", corpus.string()}, "not found"},
        {{"--jobs", "0"}, "--jobs needs"},
        {{"--timeout"}, "--timeout needs"},
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"--headless", headless.string(), "--testroms", corpus.string(), "--expected",
          (dir.path() / "absent.tsv").string()},
         "cannot read"},
    };
    for (auto& c : cases) {
        // Emptied for each case, so a message from an earlier one cannot satisfy the search below.
        out.str("");
        err.str("");
        EXPECT_EQ(conformance_main(c.args, default_options(), out, err), 2) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

} // namespace

// The order of the checks shows where a name fits several areas: int_hblank_halt_scx3 counts as
// interrupts and not PPU, while hblank_scx3_if_a stays with PPU. Number prefixes such as "400-" do
// not affect the choice.
TEST(MicrotestArea, FromTheProgramName) {
    const std::pair<const char*, const char*> cases[] = {
        {"roms/gbmicrotest/int_hblank_halt_scx3.gb", "interrupts"},
        {"roms/gbmicrotest/lyc1_int_halt_a.gb", "interrupts"},
        {"roms/gbmicrotest/halt_bug.gb", "interrupts"},
        {"roms/gbmicrotest/dma_0x8000.gb", "DMA"},
        {"roms/gbmicrotest/400-dma.gb", "DMA"},
        {"roms/gbmicrotest/timer_tima_reload_256k_c.gb", "timing"},
        {"roms/gbmicrotest/004-tima_boot_phase.gb", "timing"},
        {"roms/gbmicrotest/poweron_div_005.gb", "timing"},
        {"roms/gbmicrotest/div_inc_timing_a.gb", "timing"},
        {"roms/gbmicrotest/hblank_scx3_if_a.gb", "PPU"},
        {"roms/gbmicrotest/ppu_sprite0_scx2_a.gb", "PPU"},
        {"roms/gbmicrotest/000-oam_lock.gb", "PPU"},
        {"roms/gbmicrotest/mbc1_rom_banks.gb", "other"},
    };
    for (auto [file, area] : cases) EXPECT_EQ(microtest_area(file), area) << file;
}
