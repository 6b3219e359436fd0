// yub-asm's builder: sources of a few lines and the bytes they give, the header it writes, and the
// faults it names by line.
#include "app/romassembler.h"
#include "cart/bootlogo.h"
#include "cart/romload.h"
#include "errorof.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using yubtest::errorof;

// One builder test: the source text to assemble, where in the image to look, and the bytes that
// must stand there. Rows are aggregates, so the initialisers below follow this field order.
struct sourcecase {
    const char* name;
    const char* source;
    // Offset into the image, which equals the program address because the image starts at address
    // 0.
    uint16_t at;
    // Its length also sets how many bytes are compared, so anything the source emits beyond it
    // goes unchecked. The offset plus this length must stay within 0x8000.
    bytes expected;
};

class builds : public ::testing::TestWithParam<sourcecase> {};

TEST_P(builds, TheseBytesAtTheAddress) {
    const sourcecase& c = GetParam();
    const bytes image = yub::assemblerom(c.source);
    // Has to stop the test on a wrong size, since the iterators below would run past a shorter
    // image.
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_EQ(bytes(image.begin() + c.at, image.begin() + c.at + long(c.expected.size())), c.expected);
}

// Expected bytes follow from instruction lengths. In RelativeJumpBack, dec a takes 0x200 and jr
// takes 0x201-0x202, so the displacement counts from 0x203: 0x200 - 0x203 = -3, or 0xFD. In
// LabelWithOffsetAndItsBytes, 3 + 2 + 2 bytes put data at 0x307, so data+2 is 0x309, stored low
// byte first, while < gives 0x07 and > gives 0x03. Each name becomes part of a test name, so it
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    romassembler, builds,
    ::testing::Values(
        sourcecase{"StartsAtZero", "ld a,5\nnop", 0, {0x3E, 0x05, 0x00}},
        sourcecase{
            "CommentsAndBlankLinesGiveNothing", "; only words\n\n  nop ; a comment\n", 0, {0x00, 0x00}},
        sourcecase{"OriginMovesForward", "org $150\nld a,5\n", 0x150, {0x3E, 0x05}},
        sourcecase{"BackwardLabelIsItsAddress", "org $200\nhere:\njp here", 0x200, {0xC3, 0x00, 0x02}},
        sourcecase{"ForwardLabelIsKnownOnTheFirstLine",
                   "org $200\ncall there\nnop\nthere: ret",
                   0x200,
                   {0xCD, 0x04, 0x02, 0x00, 0xC9}},
        sourcecase{"RelativeJumpToALaterLabel",
                   "org $200\njr nz,skip\nnop\nskip:\nnop",
                   0x200,
                   {0x20, 0x01, 0x00, 0x00}},
        sourcecase{"RelativeJumpBack", "org $200\nloop: dec a\njr nz,loop", 0x200, {0x3D, 0x20, 0xFD}},
        sourcecase{"LabelWithOffsetAndItsBytes",
                   "org $300\nld hl,data+2\nld a,<data\nld a,>data\ndata: db 1",
                   0x300,
                   {0x21, 0x09, 0x03, 0x3E, 0x07, 0x3E, 0x03, 0x01}},
        sourcecase{"NamedNumbersServeAsOperands",
                   "rLY equ $ff44\nldh a,(rLY)\nld hl,rLY",
                   0,
                   {0xF0, 0x44, 0x21, 0x44, 0xFF}},
        sourcecase{"LabelsAreWithoutRegardToCase", "org $200\nMain: jp MAIN", 0x200, {0xC3, 0x00, 0x02}},
        sourcecase{"BitsAreOneByteAGroup", "bits ..####.. #....... ########", 0, {0x3C, 0x80, 0xFF}},
        sourcecase{"TextKeepsItsCaseAndSemicolon", "db \"Hi;x\" ; not text", 0, {'H', 'i', ';', 'x'}},
        sourcecase{"WordsOfLabels", "org $200\ndw $1234, next\nnext:", 0x200, {0x34, 0x12, 0x04, 0x02}},
        sourcecase{"GapsStayZero", "nop\norg 3\nnop", 0, {0x00, 0x00, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// The nop and the three-byte jp fill 0x100-0x103 exactly, ending just before the logo at 0x104.
// The loader then acts as a second judge of the header the builder wrote.
TEST(romassembler, FillsTheHeaderSoTheCartridgeLoadsWithoutWarnings) {
    const bytes image = yub::assemblerom("title \"HELLO\"\norg $100\nnop\njp $0150\norg $150\njr $0150\n");
    EXPECT_TRUE(std::equal(std::begin(yub::bootlogo), std::end(yub::bootlogo), image.begin() + 0x104));
    EXPECT_EQ(std::string(image.begin() + 0x134, image.begin() + 0x139), "HELLO");
    // The byte after a five-letter title must be zero.
    EXPECT_EQ(image[0x139], 0);
    EXPECT_EQ(image[0x147], 0x00) << "ROM only";
    std::string messages;
    const auto cart = yub::loadromimage(image.data(), image.size(), messages);
    // The messages count for little unless a cartridge came back, so a null result ends the test
    // here.
    ASSERT_TRUE(cart);
    EXPECT_EQ(messages, "") << "logo, header checksum and global checksum all right";
}

// The type byte lies inside the range the header checksum covers, so the checksum must take the
// new type into account.
TEST(romassembler, CartridgeTypeGoesIntoTheHeader) {
    const bytes image = yub::assemblerom("cartridge $1b\n");
    EXPECT_EQ(image[0x147], 0x1B);
    uint8_t check = 0;
    // Sums the 25 bytes from 0x134 to 0x14C by subtracting each byte and 1 more, wrapping at 256;
    // all zeros would give -25, or 0xE7.
    for (size_t i = 0x134; i <= 0x14C; ++i) check = uint8_t(check - image[i] - 1);
    EXPECT_EQ(image[0x14D], check);
}

// A source that must be refused, with the complete message expected, including its line prefix.
struct faultcase {
    const char* name;
    const char* source;
    const char* error;
};

class refuses : public ::testing::TestWithParam<faultcase> {};

// The whole text is compared, so a changed wording fails just as a wrong line number does. The
// lambda needs no capture because GetParam is static.
TEST_P(refuses, NamingTheLine) {
    EXPECT_EQ(errorof([] { yub::assemblerom(GetParam().source); }), GetParam().error);
}

// The line named is the one where the fault shows: CodeOverTheHeader blames the nop, not the org
// before it, and RelativeJumpTooFar blames the jr, whose target is 0x400 - 0x202 = 510 bytes away,
// beyond the signed byte's 127. In PastTheEnd the word's second byte would fall at 0x8000. The
// long title has 16 characters, one over the limit.
INSTANTIATE_TEST_SUITE_P(
    romassembler, refuses,
    ::testing::Values(
        faultcase{"UnknownInstruction", "nop\n\nfrob a", "line 3: unable to assemble opcode: FROB A"},
        faultcase{"UndefinedName", "jp nowhere", "line 1: cannot convert operand: NOWHERE"},
        faultcase{"LabelDefinedTwice", "x1:\nnop\nX1:", "line 3: the name is defined twice: X1"},
        faultcase{"LabelThatReadsAsANumber", "beef: nop",
                  "line 1: the name reads as a number or register: beef"},
        faultcase{"LabelThatIsARegister", "hl:", "line 1: the name reads as a number or register: hl"},
        faultcase{"OriginBackwards", "org $200\nnop\norg $100", "line 3: the origin goes back to 0100"},
        faultcase{"OriginNotANumber", "org there",
                  "line 1: the origin is not a hexadecimal number up to ffff: there"},
        faultcase{"CodeOverTheHeader", "org $140\nnop",
                  "line 2: the program overlaps the cartridge header (0104-014f)"},
        faultcase{"PastTheEnd", "org $7fff\ndw $0000",
                  "line 2: the program goes past the end of the 32 KiB image"},
        faultcase{"RelativeJumpTooFar",
                  "org $200\njr far\norg $400\nfar:", "line 2: error interpreting operand: FAR"},
        faultcase{"LongTitle", "title \"SIXTEEN CHARS...\"",
                  "line 1: the title is longer than 15 characters"},
        faultcase{"UnquotedTitle", "title DEMO", "line 1: the title is not quoted text"},
        faultcase{"ShortBitGroup", "bits ..##", "line 1: a group of bits is not eight characters: ..##"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
