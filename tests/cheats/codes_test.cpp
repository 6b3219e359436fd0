// Cheat code texts: normalising, decoding, encoding.
#include "cheats/cheatcodes.h"
#include <gtest/gtest.h>

using namespace yub;

TEST(CheatCodes, NormalisedTexts) {
    struct row {
        const char* typed;
        const char* canonical; // empty: invalid
    };
    // Six and nine digits come out in dashed groups of three, eight without dashes. Five, seven
    // and ten digits are refused, as are G and the underscore.
    for (const row& r :
         {row{"00a 17b c49", "00A-17B-C49"}, row{"00A-17BC49", "00A-17B-C49"}, row{"abc def", "ABC-DEF"},
          row{"010138c1", "010138C1"}, row{" 01-01-38-C1 ", "010138C1"}, row{"00A17BC", ""},
          row{"00A-17G", ""}, row{"", ""}, row{"0123456789", ""}, row{"12345", ""}, row{"ab_def", ""}})
        EXPECT_EQ(normalisecode(r.typed), r.canonical) << r.typed;
}

TEST(CheatCodes, DecodedFields) {
    struct row {
        const char* code;
        bool valid, ram;
        int32_t address, compare, value;
    };
    // In the first row the address comes from the digits A, 1, 7 and B: the last goes in front,
    // giving 0xBA17, and XOR 0xF000 makes 0x4A17. A compare of -1 means the code has none.
    const row rows[] = {
        {"00A-17B-C49", true, false, 0x4A17, 0xC8, 0x00}, // rotate 0xC9 right by 2: 0x72, XOR 0xBA
        {"3E1-50F", true, false, 0x0150, -1, 0x3E},       // six digits: no compare
        {"010138C1", true, true, 0xC138, -1, 0x01},       // GameShark: value 01 to C138
        {"91FFC0DA", true, true, 0xDAC0, -1, 0xFF},
        {"00A-17B-CD9", true, false, 0x4A17, -1, 0x00}, // G XOR H between 1 and 7: no compare
        {"00A17BC49", false, false, 0, 0, 0},           // not canonical
        {"00A-17B-C4", false, false, 0, 0, 0},
        {"0101G8C1", false, false, 0, 0, 0},
        {"00a-17b", false, false, 0, 0, 0}, // lower case is not canonical
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        const auto d = decodecode(r.code);
        ASSERT_EQ(d.has_value(), r.valid);
        if (!d) continue;
        EXPECT_EQ(d->ramcode, r.ram);
        EXPECT_EQ(d->address, r.address);
        EXPECT_EQ(d->compare, r.compare);
        EXPECT_EQ(d->value, r.value);
    }
}

TEST(CheatCodes, EncodingRoundTripsEveryValue) {
    EXPECT_EQ(encodecode(0x4A17, 0xC8, 0x00).code, "00A-17B-C49");
    EXPECT_EQ(encodecode(0xC138, -1, 0x01).code, "010138C1");
    // A failed ASSERT inside the lambda leaves only that call, so the loops below carry on with
    // the next value.
    const auto roundtrip = [](int32_t address, int32_t compare, int32_t value) {
        const tcheatcode e = encodecode(address, compare, value);
        const auto d = decodecode(e.code);
        ASSERT_TRUE(d) << e.code;
        EXPECT_EQ(d->address, address) << e.code;
        // An address above 0x7FFF is encoded as eight digits, which have no room for a compare
        // value, so it must come back as -1.
        EXPECT_EQ(d->compare, address > 0x7FFF ? -1 : compare) << e.code;
        EXPECT_EQ(d->value, value) << e.code;
        EXPECT_EQ(normalisecode(e.code), e.code);
    };
    // Sweeps all 65536 addresses with changing data: 0x4123 gets compare 0x23 and value 0xF5, the
    // low byte of 7 times the address.
    for (int32_t address = 0; address <= 0xFFFF; ++address)
        roundtrip(address, address & 0xFF, (address * 7) & 0xFF);
    // Tries all 257 compares, none included, with all 256 values, at an address below 0x8000 where
    // the compare survives.
    for (int32_t compare = -1; compare <= 0xFF; ++compare)
        for (int32_t value = 0; value <= 0xFF; ++value) roundtrip(0x4123, compare, value);
}
