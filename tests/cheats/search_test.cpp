// The cheat searcher's engine: the search space and its address texts, and a run that finds a
// counter among decoys.
#include "cart/romload.h"
#include "cartfixture.h"
#include "cheats/cheatsearch.h"
#include "core/gb.h"
#include "counterprogram.h"
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace yub;

namespace {

// A cartridge whose program runs once per frame, in vertical blank: C123 counts up, C140 counts
// down, C150 flips between 0 and 1.
std::unique_ptr<tgb> machine(uint8_t ramcode, bool gbc) {
    auto rom = carttest::makerom(0x03, 0x00, ramcode);
    if (gbc) rom[0x143] = 0x80;
    carttest::placecounterprogram(rom);
    std::string messages;
    auto gb = std::make_unique<tgb>();
    gb->settings.SystemMode = gbc ? 1 : 0;
    gb->attachcart(loadromimage(rom.data(), uint32_t(rom.size()), messages));
    gb->poweron();
    return gb;
}

} // namespace

TEST(CheatSearch, SpaceAndAddressTexts) {
    struct row {
        uint8_t ramcode;
        bool gbc;
        uint32_t index;
        const char* text;
    };
    // 2 KiB of cartridge RAM (code 1), 32 KiB (code 3), none (code 0).
    const row rows[] = {
        {0x01, false, 2047, "  A7FF"},       {0x01, false, 2048, "  C000"}, {0x03, false, 0x2105, "1:A105"},
        {0x00, true, 4096, "1:D000"},        {0x00, true, 8191, "1:DFFF"},  {0x00, true, 8192, "2:D000"},
        {0x00, false, 4096, "  D000"},       {0x00, false, 8191, "  DFFF"}, {0x00, false, 8192, "  FF80"},
        {0x00, false, 8192 + 126, "  FFFE"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        auto gb = machine(r.ramcode, r.gbc);
        tcheatsearch s(*gb);
        EXPECT_EQ(s.addresstext(r.index), r.text);
    }
    auto gb = machine(0x00, false);
    tcheatsearch s(*gb);
    EXPECT_EQ(s.size(), 8192u + 127);
    gb->writemem(0xFF85, 0x5A);
    gb->writemem(0xD123, 0xA5);
    EXPECT_EQ(s.readbyte(8192 + 5), 0x5A);
    EXPECT_EQ(s.readbyte(0x1123), 0xA5);
    EXPECT_EQ(s.readbyte(s.size()), 0) << "past the space";
}

TEST(CheatSearch, FindsTheCounterAmongDecoys) {
    auto gb = machine(0x00, false);
    gb->wram()[0x123] = 0x10; // far from wrapping around in the frames below
    tcheatsearch s(*gb);
    EXPECT_EQ(s.knowntext(), "-");
    // The first frame ends just as the program reaches its first vertical blank.
    gb->runframe();
    s.start(false);
    EXPECT_EQ(s.knowntext(), "known: " + std::to_string(8192 + 127));
    for (int frame = 0; frame < 4; ++frame) {
        gb->runframe();
        s.search(search_above, false);
    }
    ASSERT_EQ(s.candidates().size(), 1u) << s.copytext();
    EXPECT_EQ(s.knowntext(), "known: 1");
    EXPECT_EQ(s.addresstext(s.candidates()[0]), "  C123");
    // "not above" keeps what did not rise: the counter goes.
    gb->runframe();
    s.search(search_above, true);
    EXPECT_EQ(s.knowntext(), "known: 0");
}

TEST(CheatSearch, ComparisonsWithATypedValueAndInWords) {
    auto gb = machine(0x00, false);
    tcheatsearch s(*gb);
    gb->wram()[0x200] = 0x1F;
    s.start(false);
    s.search(search_equal, false, parsesearchvalue("1F"));
    for (uint32_t index : s.candidates()) EXPECT_EQ(s.readbyte(index), 0x1F);
    EXPECT_NE(std::find(s.candidates().begin(), s.candidates().end(), 0x200u), s.candidates().end());
    EXPECT_FALSE(parsesearchvalue("g")) << "an invalid value is refused, not taken as 0";
    EXPECT_EQ(parsesearchvalue("$1f"), 0x1Fu);
    EXPECT_FALSE(parsesearchvalue(""));

    // Words: the pair C300/C301 read little-endian; the mode stays the one the start took.
    gb->wram()[0x300] = 0x34, gb->wram()[0x301] = 0x12;
    s.start(true);
    s.search(search_equal, false, 0x1234);
    EXPECT_NE(std::find(s.candidates().begin(), s.candidates().end(), 0x300u), s.candidates().end());
    for (uint32_t index : s.candidates())
        EXPECT_EQ(s.readbyte(index) | s.readbyte(index + 1) << 8, 0x1234) << index;
}

TEST(CheatSearch, CopyBreaksLinesAtEightyCharacters) {
    auto gb = machine(0x00, false);
    tcheatsearch s(*gb);
    std::fill(gb->wram(), gb->wram() + 0x2000, 0);
    std::fill(gb->hram(), gb->hram() + 127, 0);
    for (uint32_t i = 0; i < 20; ++i) gb->wram()[0x400 + i] = 0xEE;
    s.start(false);
    s.search(search_equal, false, 0xEE);
    ASSERT_EQ(s.candidates().size(), 20u);
    std::string expected;
    char entry[16];
    for (uint32_t i = 0; i < 20; ++i) {
        std::snprintf(entry, sizeof entry, "  C4%02X=EE ", unsigned(i));
        expected += entry;
        if (i == 7 || i == 15) expected += "\r\n";
    }
    EXPECT_EQ(s.copytext(), expected);
}
