// The chunk layer of state files: frames, typed reads and records.
#include "chunks/chunks.h"
#include "errorof.h"
#include <gtest/gtest.h>

namespace {

using namespace yub;
using yubtest::errorof;

std::vector<uint8_t> bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TEST(StateChunks, AWrittenFileSplitsBackIntoItsChunks) {
    tchunkbuffer w;
    w.writechunk("YUB1.0", nullptr, 0);
    w.writeint("LY", 0x91, 1);
    w.writeint("PC", 0x1234, 2);
    w.writeint("divider", -2, 4);
    w.writechunk("OBP", "\x01\x02", 2);
    ASSERT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + 11),
              bytes({'Y', 'U', 'B', '1', '.', '0', 0, 0, 0, 0, 0}));
    const auto chunks = splitchunks(w.bytes.data(), w.bytes.size());
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[1].name, "LY");
    EXPECT_EQ(tloadstate(chunks[1]).readbyte(), 0x91);
    EXPECT_EQ(tloadstate(chunks[2]).readword(), 0x1234);
    EXPECT_EQ(tloadstate(chunks[3]).readlongint(), -2);
    EXPECT_EQ(tloadstate(chunks[4]).readblob(2)[1], 2);
    EXPECT_EQ(tloadstate(chunks[4]).readblob(-1)[0], 1);
}

TEST(StateChunks, BrokenFramesAreRefusedWithTheReadersText) {
    struct Case {
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {bytes({'L', ' ', 'Y', 0, 1, 0, 0, 0, 5}), "non-ascii in chunk name"},
        {bytes({'L', 0x80, 0, 1, 0, 0, 0, 5}), "non-ascii in chunk name"},
        {bytes({'L', 'Y'}), "reached end of file reading chunk name"},
        {bytes({'L', 'Y', 0, 1, 0}), "reached end of file while reading chunk size"},
        {bytes({'L', 'Y', 0, 0xFF, 0xFF, 0xFF, 0xFF}), "negative chunk size"},
        {bytes({'L', 'Y', 0, 2, 0, 0, 0, 5}), "reached end of file while reading chunk data"},
        {bytes({'L', 'Y', 0, 0xFF, 0xFF, 0xFF, 0x7F, 5}), "reached end of file while reading chunk data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorof([&] { splitchunks(c.file.data(), c.file.size()); }), c.message);
}

TEST(StateChunks, AnEmptyNameIsAChunkLikeAnyOther) {
    const auto file = bytes({'A', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7});
    const auto chunks = splitchunks(file.data(), file.size());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].name, "");
    EXPECT_EQ(chunks[1].size, 1u);
}

TEST(StateChunks, TypedReadsOfTheWrongSizeSayWhatWasExpected) {
    const uint8_t data[3] = {1, 2, 3};
    const tloadstate c(tchunk{"X", data, 3});
    EXPECT_EQ(errorof([&] { c.readbool(); }), "excepted data type boolean, wrong size");
    EXPECT_EQ(errorof([&] { c.readbyte(); }), "excepted data type byte, wrong size");
    EXPECT_EQ(errorof([&] { c.readword(); }), "excepted data type word, wrong size");
    EXPECT_EQ(errorof([&] { c.readlongint(); }), "excepted data type longint, wrong size");
    EXPECT_EQ(errorof([&] { c.readblob(8192); }), "excepted data size 8192, wrong size");
}

TEST(StateChunks, ARecordComesBackFieldByFieldAndMustHaveItsSize) {
    enum class tmode : uint8_t { a, b = 7 };
    struct {
        uint8_t u8 = 0xAB;
        int32_t s32 = -5;
        uint16_t u16 = 0xBEEF;
        bool flag = true;
        tmode mode = tmode::b;
        std::array<int32_t, 3> list{1, -2, 3};
    } in, out{0, 0, 0, false, tmode::a, {}};
    tchunkbuffer w;
    writefields(w, "rec", in.u8, in.s32, in.u16, in.flag, in.mode, in.list);
    const auto chunks = splitchunks(w.bytes.data(), w.bytes.size());
    ASSERT_EQ(chunks[0].size, 1u + 4 + 2 + 1 + 1 + 12);
    readfields(tloadstate(chunks[0]), out.u8, out.s32, out.u16, out.flag, out.mode, out.list);
    EXPECT_EQ(out.u8, 0xAB);
    EXPECT_EQ(out.s32, -5);
    EXPECT_EQ(out.u16, 0xBEEF);
    EXPECT_TRUE(out.flag);
    EXPECT_EQ(out.mode, tmode::b);
    EXPECT_EQ(out.list, in.list);
    EXPECT_EQ(errorof([&] { readfields(tloadstate(chunks[0]), out.u8, out.s32); }),
              "excepted data size 5, wrong size");
}

} // namespace
