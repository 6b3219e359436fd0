// Memory search: what a typed pattern stands for, and matches found both ways around the address
// space.
#include "debugger/memsearch.h"
#include <gtest/gtest.h>

namespace {

using yub::findinmemory;
using yub::parsememorypattern;

TEST(MemorySearch, PatternsAreBytesTextsOrValues) {
    struct row {
        const char* text;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    for (const row& r : std::initializer_list<row>{
             {"3E 05", {0x3E, 0x05}, ""},
             {"3e05", {0x3E, 0x05}, ""},
             {"\"HI\"", {'H', 'I'}, ""},
             {"#200", {200}, ""},
             {"#4660", {0x34, 0x12}, ""},
             {"#5:w", {0x05, 0x00}, ""},
             {"#70000", {0x70, 0x11, 0x01}, ""},
             {"#70000:w", {}, "a word holds at most 65535"},
             {"#x", {}, "not a value from 0 to 4294967295"},
             {"\"open", {}, "missing end quote"},
             {"  ", {}, "nothing to search for"},
             {"ld a,5", {}, "not bytes (3E 05), a text in quotes or a value (#1234)"},
         }) {
        SCOPED_TRACE(r.text);
        const auto p = parsememorypattern(r.text);
        EXPECT_EQ(p.bytes, r.bytes);
        EXPECT_EQ(p.error, r.error);
    }
}

TEST(MemorySearch, FindsNextAndPreviousAroundTheAddressSpace) {
    std::vector<uint8_t> memory(0x10000, 0);
    for (uint16_t at : {0x0010, 0xC123, 0xFFFE}) memory[at] = 0xAB, memory[uint16_t(at + 1)] = 0xCD;
    auto read = [&](uint16_t a) { return memory[a]; };
    const std::vector<uint8_t> p{0xAB, 0xCD};
    EXPECT_EQ(findinmemory(p, 0x0010, true, read), 0xC123);
    EXPECT_EQ(findinmemory(p, 0xC123, true, read), 0xFFFE);
    EXPECT_EQ(findinmemory(p, 0xFFFE, true, read), 0x0010) << "wraps to the start";
    EXPECT_EQ(findinmemory(p, 0xC123, false, read), 0x0010);
    EXPECT_EQ(findinmemory(p, 0x0010, false, read), 0xFFFE) << "wraps to the end";
    // A match may not run past 0xFFFF.
    memory[0xFFFF] = 0xAB;
    EXPECT_EQ(findinmemory({0xAB, 0xCD}, 0xFFFE, true, read), 0x0010);
    EXPECT_EQ(findinmemory({0x77}, 0, true, read), std::nullopt);
    // A pattern that occurs once is found again from its own address.
    memory[0xC125] = 0xEE;
    EXPECT_EQ(findinmemory({0xAB, 0xCD, 0xEE}, 0xC123, true, read), 0xC123);
}

} // namespace
