#include "debugger/callstack.h"
#include "debugger/symbols.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

yub::tcallframe frame(uint16_t slot, uint16_t target) {
    yub::tcallframe f;
    f.slot = slot;
    f.target = target;
    return f;
}

std::vector<uint16_t> targets(const yub::tcallstack& s) {
    std::vector<uint16_t> t;
    for (const auto& f : s.frames()) t.push_back(f.target);
    return t;
}

} // namespace

TEST(callstack, ReturnsPopTheirFrameAndMovedStacksDropWhatTheyPassed) {
    yub::tcallstack s;
    s.push(frame(0xDFFC, 0x0200)); // main
    s.push(frame(0xDFFA, 0x0300)); // update
    s.push(frame(0xDFF8, 0x0400)); // draw
    EXPECT_EQ(targets(s), (std::vector<uint16_t>{0x0200, 0x0300, 0x0400}));
    s.ret(0xDFF8);
    EXPECT_EQ(targets(s), (std::vector<uint16_t>{0x0200, 0x0300}));
    // A routine pops its return address and jumps on (add sp,2; jp): the next return, two levels
    // up, drops the frame it passed as well.
    s.push(frame(0xDFF8, 0x0500));
    s.ret(0xDFFC);
    EXPECT_EQ(targets(s), (std::vector<uint16_t>{}));
    // A return with no frame of its own (a pushed address used as a jump) changes nothing below it.
    s.push(frame(0xDFFC, 0x0200));
    s.ret(0xDFF6);
    EXPECT_EQ(targets(s), (std::vector<uint16_t>{0x0200}));
    // SP reset above everything: all frames are gone once seen.
    s.push(frame(0xDFFA, 0x0300));
    s.unwind(0xFFFE);
    EXPECT_TRUE(s.frames().empty());
}

TEST(callstack, CallsAndReturnsAreReadFromTheBytesAndFlags) {
    // call nz,0x1234 at 0x0150 with Z clear is taken, with Z set not; rst 38 always.
    auto f = yub::framefor(0x0150, 0xC4, 0x34, 0x12, 0xDFFE, false, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->target, 0x1234);
    EXPECT_EQ(f->returnaddress, 0x0153);
    EXPECT_EQ(f->slot, 0xDFFC);
    EXPECT_FALSE(yub::framefor(0x0150, 0xC4, 0x34, 0x12, 0xDFFE, true, false));
    f = yub::framefor(0x0150, 0xFF, 0, 0, 0xDFFE, false, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, yub::frame_rst);
    EXPECT_EQ(f->target, 0x0038);
    EXPECT_EQ(f->returnaddress, 0x0151);
    EXPECT_TRUE(yub::returntaken(0xD8, false, true));   // ret c with carry
    EXPECT_FALSE(yub::returntaken(0xD8, false, false)); // without
    EXPECT_TRUE(yub::returntaken(0xD9, false, false));  // reti
    EXPECT_FALSE(yub::callstackopcode(0xC3));           // jp is no call
}

TEST(symbols, OverlongLinesAndNamesAreBounded) {
    yub::tsymboltable t;
    const std::string longname(100000, 'x');
    t.load("00:C000 " + longname + "\n00:C001 " + std::string(300, 'y') + "\n00:C002 ok\n", 0x8000);
    // The 100 000-character line is skipped, the 300-character name cut, the rest kept.
    ASSERT_EQ(t.symbols().size(), 2u);
    EXPECT_EQ(t.symbols()[0].name.size(), yub::tsymboltable::maxname);
    EXPECT_EQ(t.symbolat(0, 0xC002), "ok");
    ASSERT_EQ(t.errors().size(), 2u);
    EXPECT_NE(t.errors()[0].find("line 1: longer than"), std::string::npos);
    // The nearest symbol comes from the sorted index: the last one at or below the address.
    EXPECT_EQ(t.symbolnear(0, 0xC005), "0003+ok");
    EXPECT_EQ(t.symbolnear(-1, 0xC001), "0000+" + std::string(yub::tsymboltable::maxname, 'y'));
}

TEST(symbols, AFileWithAHugeLineIsReadInPieces) {
    const auto path =
        std::filesystem::temp_directory_path() / ("yub_huge_" + std::to_string(::getpid()) + ".sym");
    {
        std::ofstream out(path, std::ios::binary);
        out << "00:C000 " << std::string(5'000'000, 'x') << "\n00:C001 after\r\n00:C002 last";
    }
    yub::tsymboltable t;
    ASSERT_TRUE(t.loadfile(path, 0x8000));
    std::filesystem::remove(path);
    ASSERT_EQ(t.symbols().size(), 2u);
    EXPECT_EQ(t.symbolat(0, 0xC001), "after");
    EXPECT_EQ(t.symbolat(0, 0xC002), "last"); // the last line without its line feed
    ASSERT_FALSE(t.errors().empty());
    EXPECT_EQ(t.errors()[0], "line 1: longer than 4096 characters, skipped");
}
