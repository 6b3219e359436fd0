#include <gtest/gtest.h>

#include "judges.h"
#include "testutil.h"

using namespace yub::conf;

namespace {

TEST(HeadlessOutput, ParsesEveryLineKind) {
    auto out = parse_headless_output("breakpoint: PC=4A2F\n"
                                     "serial: ab\\x0acd\\xFF\n"
                                     "regs: AF=01B0 BC=0305 DE=080D HL=1522 SP=DFFE PC=4A30\n"
                                     "peek A000: 80 de B0 61\n"
                                     "peek FF80: \n"
                                     "fps: 1234.5 realtime: 20.6\n"
                                     "frames: 75\n");
    ASSERT_TRUE(out.breakpoint_pc);
    EXPECT_EQ(*out.breakpoint_pc, 0x4A2F);
    ASSERT_TRUE(out.serial);
    EXPECT_EQ(*out.serial, std::string("ab\ncd\xFF"));
    ASSERT_TRUE(out.regs);
    EXPECT_EQ(out.regs->af, 0x01B0);
    EXPECT_EQ(out.regs->bc, 0x0305);
    EXPECT_EQ(out.regs->hl, 0x1522);
    EXPECT_EQ(out.regs->pc, 0x4A30);
    EXPECT_EQ(out.byte_at(0xA000), 0x80);
    EXPECT_EQ(out.byte_at(0xA001), 0xDE);
    EXPECT_EQ(out.byte_at(0xA003), 0x61);
    EXPECT_FALSE(out.byte_at(0xA004));
    EXPECT_FALSE(out.byte_at(0xFF80)); // an empty peek covers nothing
    EXPECT_EQ(out.bytes_from(0xA002), (std::vector<uint8_t>{0xB0, 0x61}));
    EXPECT_EQ(out.frames, 75);
}

TEST(HeadlessOutput, IgnoresWhatItCannotRead) {
    auto out = parse_headless_output("regs: AF=01B0 BC=0305\n" // incomplete
                                     "peek A000: 12 XY\n"
                                     "breakpoint: PC=\n"
                                     "serial:\n");
    EXPECT_FALSE(out.regs);
    EXPECT_TRUE(out.peeks.empty());
    EXPECT_FALSE(out.breakpoint_pc);
    ASSERT_TRUE(out.serial);
    EXPECT_EQ(*out.serial, "");
}

TEST(DecodeSerial, KeepsTextAndBrokenEscapes) {
    EXPECT_EQ(decode_serial("a\\x41\\x4"), "aA\\x4");
    EXPECT_EQ(decode_serial("\\xZZ\\"), "\\xZZ\\");
    EXPECT_EQ(decode_serial("\\x00"), std::string(1, '\0'));
}

HeadlessOutput with_serial(const std::string& s) {
    HeadlessOutput o;
    o.serial = s;
    return o;
}

TEST(JudgeSerial, ByTheWordsInTheText) {
    struct Case {
        std::string text;
        Outcome want;
        std::string reason;
    } cases[] = {
        {"cpu_instrs\n\n01:ok  02:ok\n\nPassed all tests\n", Outcome::pass, "Passed"},
        {"01:ok  02:01\n\nFailed 1 tests\n", Outcome::fail, "Failed 1 tests"},
        // a failure after an earlier "Passed" still fails
        {"01-registers\n\nPassed\n02-len ctr\nFailed #2\n", Outcome::fail, "Failed #2"},
        {"Error: bad checksum\n", Outcome::fail, "Error: bad checksum"},
        {"cpu_instrs\n\n01:ok  ", Outcome::fail, "no verdict within 10 s: 01:ok"},
        {"", Outcome::fail, "no serial output within 10 s"},
    };
    for (auto& c : cases) {
        auto v = judge_serial(with_serial(c.text), 10);
        EXPECT_EQ(v.outcome, c.want) << c.text;
        EXPECT_EQ(v.reason, c.reason) << c.text;
    }
    EXPECT_EQ(judge_serial(HeadlessOutput{}, 10).outcome, Outcome::fail);
}

HeadlessOutput with_a000(std::vector<uint8_t> bytes) {
    HeadlessOutput o;
    o.peeks[0xA000] = std::move(bytes);
    return o;
}

std::vector<uint8_t> block(uint8_t code, const std::string& log) {
    std::vector<uint8_t> b = {code, 0xDE, 0xB0, 0x61};
    for (char c : log) b.push_back(uint8_t(c));
    b.push_back(0);
    b.push_back('X'); // after the terminator: not part of the log
    return b;
}

TEST(JudgeA000, ByTheResultCode) {
    struct Case {
        std::vector<uint8_t> bytes;
        Outcome want;
        std::string reason;
    } cases[] = {
        {block(0x00, "dmg_sound\n\nPassed\n"), Outcome::pass, "Passed"},
        {block(0x01, "01-registers\n\nFailed\n"), Outcome::fail, "code 1: Failed"},
        {block(0x05, ""), Outcome::fail, "code 5"},
        {block(0x80, "halt bug\n"), Outcome::fail, "still running at the end: halt bug"},
        // RAM that reads as open bus: no signature, so no verdict even though A000 looks like a pass
        {{0x00, 0xFF, 0xFF, 0xFF}, Outcome::fail, "no result block at A000 (signature DE B0 61 missing)"},
        {{0x00, 0xDE, 0xB0}, Outcome::fail, "no result block at A000 (signature DE B0 61 missing)"},
    };
    for (auto& c : cases) {
        auto out = with_a000(c.bytes);
        auto v = judge_a000(out);
        EXPECT_EQ(v.outcome, c.want) << c.reason;
        EXPECT_EQ(v.reason, c.reason);
        EXPECT_EQ(a000_has_signature(out), c.bytes.size() >= 4 && c.bytes[1] == 0xDE) << c.reason;
    }
    EXPECT_EQ(judge_a000(HeadlessOutput{}).reason, "no peek of A000 in the output");
}

HeadlessOutput at_breakpoint(uint16_t bc, uint16_t de, uint16_t hl) {
    HeadlessOutput o;
    o.breakpoint_pc = 0x4000;
    o.regs = Regs{0x0000, bc, de, hl, 0xDFFF, 0x4001};
    return o;
}

TEST(JudgeMooneye, ByTheRegisterSignature) {
    EXPECT_EQ(judge_mooneye(at_breakpoint(0x0305, 0x080D, 0x1522), 120).outcome, Outcome::pass);
    auto fail = judge_mooneye(at_breakpoint(0x4242, 0x4242, 0x4242), 120);
    EXPECT_EQ(fail.outcome, Outcome::fail);
    EXPECT_EQ(fail.reason, "failed (B C D E H L = 42)");
    // one register off: neither signature, reported with the values
    auto odd = judge_mooneye(at_breakpoint(0x0305, 0x080D, 0x1523), 120);
    EXPECT_EQ(odd.outcome, Outcome::fail);
    EXPECT_EQ(odd.reason, "no signature at LD B,B: B=03 C=05 D=08 E=0D H=15 L=23");
    // the Fibonacci registers without a breakpoint are not a pass: the program never reported
    auto nobp = at_breakpoint(0x0305, 0x080D, 0x1522);
    nobp.breakpoint_pc.reset();
    EXPECT_EQ(judge_mooneye(nobp, 120).outcome, Outcome::fail);
    EXPECT_EQ(judge_mooneye(nobp, 120).reason, "no LD B,B within 120 s");
    auto noregs = at_breakpoint(0, 0, 0);
    noregs.regs.reset();
    EXPECT_EQ(judge_mooneye(noregs, 2).reason, "no regs line in the output");
}

TEST(JudgeFF82, ByTheResultByte) {
    auto out = [](std::vector<uint8_t> b) {
        HeadlessOutput o;
        o.peeks[0xFF80] = std::move(b);
        return o;
    };
    EXPECT_EQ(judge_ff82(out({0x12, 0x12, 0x01})).outcome, Outcome::pass);
    auto fail = judge_ff82(out({0x84, 0x80, 0xFF}));
    EXPECT_EQ(fail.outcome, Outcome::fail);
    EXPECT_EQ(fail.reason, "FF82=FF (read 84, expected 80)");
    auto none = judge_ff82(out({0x00, 0x00, 0x00}));
    EXPECT_EQ(none.outcome, Outcome::fail);
    EXPECT_EQ(none.reason, "no verdict: FF82=00");
    EXPECT_EQ(judge_ff82(out({0x00, 0x00})).reason, "no peek of FF82 in the output");
}

TEST(JudgeSram, FirstBytesEqualAnyReference) {
    yub::conf::testing::TempDir dir;
    auto file = [&](const char* name, const std::string& bytes) {
        yub::conf::testing::write_file(dir.path() / name, bytes);
        return dir.path() / name;
    };
    // The RAM is longer than the references: only their length counts.
    const auto dump = file("dump.sav", std::string("\x01\x02\x03\x04\xFF\xFF", 6));
    const auto gb = file("real_gb.sav", std::string("\x01\x02\x09\x04", 4));
    const auto gbp = file("real_gbp.sav", std::string("\x01\x02\x03", 3));
    const auto gbc = file("real_gbc.sav", std::string("\x01\x07\x03\x08", 4));
    const auto big = file("real_big.sav", std::string(10, '\x01'));
    const auto empty = file("real_empty.sav", "");
    struct Case {
        std::vector<std::filesystem::path> refs;
        Outcome outcome;
        const char* reason;
    } cases[] = {
        {{gb, gbp}, Outcome::pass, "equals real_gbp.sav"},
        {{gb}, Outcome::fail, "real_gb.sav: 1 bytes differ, first at 0002 (read 03, expected 09)"},
        // of two mismatches the one that agrees longer is shown
        {{gbc, gb}, Outcome::fail, "real_gb.sav: 1 bytes differ, first at 0002 (read 03, expected 09)"},
        {{gb, gbc}, Outcome::fail, "real_gb.sav: 1 bytes differ, first at 0002 (read 03, expected 09)"},
        {{gbc}, Outcome::fail, "real_gbc.sav: 2 bytes differ, first at 0001 (read 02, expected 07)"},
        {{big}, Outcome::fail, "real_big.sav: RAM shorter than reference (6 of 10 bytes)"},
        {{empty}, Outcome::fail, "empty reference real_empty.sav"},
        {{dir.path() / "gone.sav", gbp}, Outcome::fail, "cannot read reference gone.sav"},
        {{}, Outcome::fail, "no reference dump"},
    };
    for (auto& c : cases) {
        auto v = judge_sram(dump, c.refs);
        EXPECT_EQ(v.outcome, c.outcome) << c.reason;
        EXPECT_EQ(v.reason, c.reason);
    }
    EXPECT_EQ(judge_sram(dir.path() / "none.sav", {gbp}).reason, "no cartridge RAM dump written");
    // A cartridge without RAM leaves an empty dump.
    EXPECT_EQ(judge_sram(file("noram.sav", ""), {gbp}).reason,
              "real_gbp.sav: RAM shorter than reference (0 of 3 bytes)");
}

TEST(JudgeSram, ComparesAtMost24KiB) {
    yub::conf::testing::TempDir dir;
    std::string want(128 * 1024, '\x5A'), got(32 * 1024, '\x5A');
    want[sram_compare_max] = '\x00'; // past the compared part: a dump of the whole RAM of a larger cartridge
    yub::conf::testing::write_file(dir.path() / "ref.sav", want);
    yub::conf::testing::write_file(dir.path() / "dump.sav", got);
    EXPECT_EQ(judge_sram(dir.path() / "dump.sav", {dir.path() / "ref.sav"}).outcome, Outcome::pass);
    got[sram_compare_max - 1] = '\x00';
    yub::conf::testing::write_file(dir.path() / "dump.sav", got);
    EXPECT_EQ(judge_sram(dir.path() / "dump.sav", {dir.path() / "ref.sav"}).reason,
              "ref.sav: 1 bytes differ, first at 5FFF (read 00, expected 5A)");
}

TEST(ShortText, FlattensAndCuts) {
    EXPECT_EQ(short_text("a\nb\tc"), "a b c");
    EXPECT_EQ(short_text(std::string(100, 'x'), 10), "xxxxxxx...");
}

} // namespace
