#include "sgbfixture.h"
#include "video/sgbdefaultborder.h"
#include <functional>
#include <gtest/gtest.h>

using yubtest::sgbfixture;

namespace {

using tpacket = std::array<uint8_t, 16>;
const tpacket pal01 = {0x01, 0xFF, 0x7F, 0xE0, 0x03, 0x1F, 0x00, 0x00,
                       0x00, 0x00, 0x7C, 0x1F, 0x00, 0x00, 0x00, 0x00};

struct trect {
    int x1, y1, x2, y2, palette;
};
// The map a list of rectangles (inclusive, in order) paints over palette 0.
std::vector<std::string> maprects(std::initializer_list<trect> rects) {
    std::vector<std::string> rows(18, std::string(20, '0'));
    for (const trect& r : rects)
        for (int y = r.y1; y <= r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) rows[size_t(y)][size_t(x)] = char('0' + r.palette);
    return rows;
}

struct tpulsecase {
    const char* name;
    std::function<void(sgbfixture&)> send;
    std::vector<uint8_t> commands; // first byte of each command carried out
};

TEST(SgbPackets, PulseSequencesGiveTheCommandsAProgramMeant) {
    const tpacket pal23 = {0x09, 0x00, 0x00, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33};
    const tpacket twopackets = {0x22, 3}; // ATTR_BLK of two packets: three data sets
    const std::vector<tpulsecase> cases = {
        {"one packet ended by a 0 stop bit", [&](sgbfixture& f) { f.packet(pal01); }, {0x01}},
        {"a 1 as stop bit throws the packet away", [&](sgbfixture& f) { f.packet(pal01, true); }, {}},
        {"a data pulse straight after the reset pulse cancels the packet",
         [&](sgbfixture& f) {
             f.write(0x00);
             f.write(0x10);
             f.write(0x30);
             f.bits(pal01);
             f.bit(false);
         },
         {}},
        {"a reset pulse in the middle of a packet starts it again",
         [&](sgbfixture& f) {
             f.resetpulse();
             f.bits(pal23, 40);
             f.packet(pal01);
         },
         {0x01}},
        {"bits without a reset pulse are not a packet",
         [&](sgbfixture& f) {
             f.bits(pal01);
             f.bit(false);
         },
         {}},
        {"a command of no packets is not carried out",
         [&](sgbfixture& f) {
             f.packet({0x08, 1, 2, 3});
         },
         {}},
        {"a two-packet command runs once its second packet is in",
         [&](sgbfixture& f) {
             f.packet(twopackets);
             EXPECT_TRUE(f.received.empty()) << "after the first packet";
             f.packet({});
         },
         {0x22}},
        {"a packet aborted by a reset pulse restarts the command's packets",
         [&](sgbfixture& f) {
             f.packet(twopackets);
             f.resetpulse();
             f.bits(pal23, 64);
             f.packet(pal01); // now the first packet of a new command
         },
         {0x01}},
        {"commands follow one another",
         [&](sgbfixture& f) {
             f.packet(pal01);
             f.packet(pal23);
         },
         {0x01, 0x09}},
        {"packets are ignored once the SGB is hidden",
         [&](sgbfixture& f) {
             f.sgb.leavecapture();
             f.packet(pal01);
         },
         {}},
    };
    for (const auto& c : cases) {
        sgbfixture f;
        c.send(f);
        std::vector<uint8_t> got;
        for (const auto& p : f.received) got.push_back(p[0]);
        EXPECT_EQ(got, c.commands) << c.name;
    }
}

TEST(SgbPackets, ThePacketLogNamesTheCommandAndGroupsTheBytes) {
    EXPECT_EQ(yub::sgbpacketline(pal01.data(), true),
              "1 00 PAL01    01.FF.7F.E0 03.1F.00.00 00.00.7C.1F 00.00.00.00");
    const tpacket unknown = {0xD1};
    EXPECT_EQ(yub::sgbpacketline(unknown.data(), false).substr(0, 16), "              D1");
    EXPECT_STREQ(yub::sgbcommandname(0x1A), "unknown");
}

struct tattrcase {
    const char* name;
    std::vector<uint8_t> command;
    std::vector<std::string> map;
};

TEST(SgbAttributes, CommandsPaintTheMapAndClipWhatLiesOffTheScreen) {
    const std::vector<tattrcase> cases = {
        {"BLK inside only: the frame takes the inside palette",
         {0x21, 1, 0x01, 0x01, 2, 3, 6, 8},
         maprects({{2, 3, 6, 8, 1}})},
        {"BLK inside, frame and outside",
         {0x21, 1, 0x07, 0x39, 5, 5, 9, 9},
         maprects({{0, 0, 19, 17, 3}, {5, 5, 9, 9, 2}, {6, 6, 8, 8, 1}})},
        {"BLK partly below and right of the screen keeps its visible part",
         {0x21, 1, 0x01, 0x02, 15, 14, 25, 20},
         maprects({{15, 14, 19, 17, 2}})},
        {"BLK wholly right of the screen changes nothing", {0x21, 1, 0x03, 0x0F, 21, 2, 25, 6}, maprects({})},
        {"BLK at the left edge: no outside area left of it, no frame without its bit",
         {0x21, 1, 0x05, 0x12, 0, 2, 9, 5},
         maprects({{0, 0, 19, 1, 1}, {0, 6, 19, 17, 1}, {10, 0, 19, 17, 1}, {1, 3, 8, 4, 2}})},
        {"BLK of three data sets over two packets",
         {0x22, 3, 0x01, 0x01, 0, 0, 2, 2, 0x01, 0x02, 4, 0, 6, 2, 0x01, 0x03, 8, 0, 10, 2},
         maprects({{0, 0, 2, 2, 1}, {4, 0, 6, 2, 2}, {8, 0, 10, 2, 3}})},
        {"BLK with a count above 18 does nothing", {0x21, 19, 0x01, 0x01, 0, 0, 19, 17}, maprects({})},
        {"LIN: a row, then a column over it; a row below the screen is ignored",
         {0x29, 3, 0x80 | 0x20 | 5, 0x40 | 3, 0x80 | 0x60 | 25},
         maprects({{0, 5, 19, 5, 1}, {3, 0, 3, 17, 2}})},
        {"DIV by columns",
         {0x31, 0x1B, 10},
         maprects({{0, 0, 9, 17, 2}, {10, 0, 10, 17, 1}, {11, 0, 19, 17, 3}})},
        {"DIV by rows", {0x31, 0x5B, 4}, maprects({{0, 0, 19, 3, 2}, {0, 4, 19, 4, 1}, {0, 5, 19, 17, 3}})},
        {"DIV by rows past the screen: all above", {0x31, 0x5B, 20}, maprects({{0, 0, 19, 17, 2}})},
        {"CHR left to right wraps to the next row",
         {0x39, 18, 2, 5, 0, 0, 0x6D, 0x80},
         maprects({{18, 2, 18, 2, 1}, {19, 2, 19, 2, 2}, {0, 3, 0, 3, 3}, {1, 3, 1, 3, 1}, {2, 3, 2, 3, 2}})},
        {"CHR top to bottom wraps to the next column",
         {0x39, 5, 16, 3, 0, 1, 0xFC},
         maprects({{5, 16, 5, 17, 3}, {6, 0, 6, 0, 3}})},
        {"CHR starting off the screen does nothing", {0x39, 20, 0, 4, 0, 0, 0xFF}, maprects({})},
    };
    for (const auto& c : cases) {
        sgbfixture f;
        f.command(c.command);
        EXPECT_EQ(f.attrmap(), c.map) << c.name;
    }
}

TEST(SgbAttributes, TheMapColoursEachCellOfTheDmgPicture) {
    sgbfixture f;
    // Tile 0: colour numbers 0-3 twice across; the BG shows it everywhere.
    f.vram[0] = 0x55, f.vram[1] = 0x33;
    for (int r = 1; r < 8; ++r) f.vram[size_t(2 * r)] = 0x55, f.vram[size_t(2 * r + 1)] = 0x33;
    for (int o = 0; o < 16; ++o) f.draw.vramwrite(0, o);
    f.command({0x31, 0x1B, 10}); // columns 0-9 palette 2, 10 palette 1, 11-19 palette 3
    f.frame();
    // Entry 4 + 4p + shade.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(f.at(x, 0), 4 + 4 * 2 + (x & 3)) << x;
    for (int x = 80; x < 88; ++x) EXPECT_EQ(f.at(x, 77), 4 + 4 * 1 + (x & 3)) << x;
    for (int x = 152; x < 160; ++x) EXPECT_EQ(f.at(x, 143), 4 + 4 * 3 + (x & 3)) << x;
}

TEST(SgbPalettes, ColourZeroOfAnyPaletteIsColourZeroOfAll) {
    sgbfixture f;
    f.packet(pal01);
    f.packet(
        {0x09, 0x1F, 0x00, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x04, 0x55, 0x05, 0x66, 0x06}); // PAL23
    for (int p = 0; p < 8; ++p) EXPECT_EQ(f.sgb.palettes()[size_t(16 * p)], 0x001F) << p;
    const uint32_t red = yub::tsgb::sgbcolour(0x001F);
    EXPECT_EQ(red, 0x0000FFu);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(f.pal.colors[size_t(4 + 4 * p)], red) << p;
    // The other colours are each palette's own.
    EXPECT_EQ(f.sgb.palettes()[1], 0x03E0);
    EXPECT_EQ(f.sgb.palettes()[17], 0x7C00);
    EXPECT_EQ(f.sgb.palettes()[33], 0x1111);
    EXPECT_EQ(f.sgb.palettes()[49], 0x0444);
    EXPECT_EQ(f.pal.colors[5], yub::tsgb::sgbcolour(0x03E0));
}

TEST(SgbPalettes, PalSetBeforeAnyPalTrnGivesTheResetGreys) {
    sgbfixture f;
    f.packet(pal01);
    f.packet({0x51, 0, 0, 1, 0, 2, 0, 3, 0});
    const uint16_t grey[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(f.sgb.palettes()[size_t(16 * p + c)], grey[c]) << p << " " << c;
}

TEST(SgbMask, MaskEnFreezesOrBlanksThePictureUntilItIsLifted) {
    sgbfixture f;
    f.packet(pal01);
    f.frame();
    EXPECT_TRUE(f.draw.present());
    const uint8_t before = f.at(10, 10);
    f.packet({0xB9, 1}); // freeze
    EXPECT_FALSE(f.draw.present());
    f.command({0x31, 0x1B, 10}); // the picture would change colour
    f.frame();
    EXPECT_EQ(f.at(10, 10), before) << "a frozen picture keeps what it showed";
    for (uint8_t mode : {2, 3}) {
        sgbfixture g;
        g.packet(pal01);
        g.frame();
        g.packet({0xB9, mode}); // outside a frame: the picture is filled at once
        EXPECT_EQ(g.at(0, 0), 1) << int(mode);
        EXPECT_EQ(g.at(159, 143), 1) << int(mode);
        EXPECT_EQ(g.pal.colors[1], yub::tsgb::sgbcolour(0x7FFF)) << "colour 0, mode " << int(mode);
        EXPECT_FALSE(g.draw.present());
        g.frame();
        EXPECT_EQ(g.at(80, 80), 1) << "still blank while masked, mode " << int(mode);
        g.packet({0xB9, 0});
        EXPECT_TRUE(g.draw.present());
        g.frame();
        EXPECT_EQ(g.at(80, 80), 4) << "the picture again, mode " << int(mode);
    }
}

struct tmltcase {
    const char* name;
    std::vector<uint8_t> requests; // MLT_REQ byte 1 of each request
    std::vector<int> pads;         // the pad selected after the request, then after each switch
};

TEST(SgbJoypads, MltReqSelectsPadsInTurn) {
    // The adapter moves on at every rise of P15, the 1 bits of the request's own packet included.
    const std::vector<tmltcase> cases = {
        {"two players from one start on the first pad", {1}, {0, 1, 0, 1}},
        {"four players: the reset pulse and five 1 bits of the request moved the two-player count round",
         {1, 3},
         {0, 1, 2, 3, 0}},
        {"value 2 means one player", {2}, {0, 0, 0}},
        {"back to one player", {3, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        sgbfixture f;
        for (uint8_t r : c.requests) f.packet({0x89, r});
        std::vector<int> got{f.sgb.currentpad()};
        while (got.size() < c.pads.size()) {
            // A program reading both rows, then releasing both lines.
            f.write(0x20), f.write(0x10), f.write(0x30);
            got.push_back(f.sgb.currentpad());
        }
        EXPECT_EQ(got, c.pads) << c.name;
    }
}

// The screen shows tiles 0-255 in order (20 a row), as a program lays out a transfer.
void transferscreen(sgbfixture& f, const std::vector<uint8_t>& data) {
    std::fill(f.vram.begin(), f.vram.begin() + 0x1000, 0);
    std::copy(data.begin(), data.end(), f.vram.begin());
    for (int n = 0; n < 360; ++n) f.vram[size_t(0x1800 + (n / 20) * 32 + n % 20)] = uint8_t(n);
    for (int o = 0; o < 0x1000; ++o) f.draw.vramwrite(0, o);
}

TEST(SgbTransfers, AttrTrnAndPalTrnTakeTheNextFrame) {
    sgbfixture f;
    std::vector<uint8_t> files(4050, 0);
    std::fill(files.begin() + 3 * 90, files.begin() + 4 * 90, 0xAA); // file 3: palette 2 everywhere
    transferscreen(f, files);
    f.packet({0xA9});
    EXPECT_TRUE(f.sgb.transferbusy());
    f.packet({0xB1, 3}); // ATTR_SET 3 before the transfer arrived: file 3 is still empty
    EXPECT_EQ(f.attrmap(), maprects({}));
    f.frame(); // the frame is taken
    f.frame(); // and applied as the next begins
    EXPECT_FALSE(f.sgb.transferbusy());
    f.packet({0xB1, 3});
    EXPECT_EQ(f.attrmap(), maprects({{0, 0, 19, 17, 2}}));

    std::vector<uint8_t> system(4096, 0);
    for (int c = 0; c < 4; ++c) system[size_t(5 * 8 + 2 * c)] = uint8_t(c + 1); // system palette 5
    transferscreen(f, system);
    f.packet({0x59});
    f.frame();
    f.frame();
    f.packet({0x51, 5, 0, 5, 0, 5, 0, 5, 0});
    for (int c = 1; c < 4; ++c) EXPECT_EQ(f.sgb.palettes()[size_t(c)], c + 1) << c;
}

TEST(SgbTransfers, ChrAndPctTrnMakeTheBorderAndItsOverlay) {
    sgbfixture f;
    std::vector<uint8_t> tiles(4096, 0);
    for (int r = 0; r < 8; ++r) tiles[size_t(32 + 2 * r)] = 0xFF; // tile 1: colour 1
    transferscreen(f, tiles);
    f.packet({0x99, 0});
    f.frame(), f.frame();
    std::vector<uint8_t> map(4096, 0);
    for (int i = 0; i < 1024; ++i) map[size_t(2 * i)] = 1, map[size_t(2 * i + 1)] = 0x14; // tile 1, palette 5
    const int game = 5 * 32 + 6; // the game's top-left cell: tile 1 flipped, palette 5
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 20; ++x)
            map[size_t(2 * (game + y * 32 + x))] = 0, map[size_t(2 * (game + y * 32 + x) + 1)] = 0;
    map[size_t(2 * game)] = 1, map[size_t(2 * game + 1)] = 0x54;
    map[2048 + 2 * 16 + 2] = 0x1F; // palette 5 colour 1: red
    transferscreen(f, map);
    f.packet({0xA1});
    int changes = 0;
    f.sgb.borderchanged = [&] { ++changes; };
    f.frame(), f.frame();
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(f.sgb.bordered());
    const uint32_t red = yub::tsgb::sgbcolour(0x001F);
    EXPECT_EQ(f.sgb.borderpixels()[0], red);
    EXPECT_EQ(f.sgb.borderpixels()[size_t(223 * 256 + 255)], red);
    EXPECT_EQ(f.sgb.borderpixels()[size_t(100 * 256 + 100)], yub::tsgb::sgbcolour(f.sgb.palettes()[0]));
    // Over the game: only the top-left cell, as entry 68 + 16 + 1 (palette 5 colour 1).
    EXPECT_TRUE(f.sgb.overlayused(0));
    EXPECT_FALSE(f.sgb.overlayused(8));
    EXPECT_EQ(f.sgb.overlayline(7)[7], 85);
    EXPECT_EQ(f.sgb.overlayline(0)[8], 0);
    EXPECT_EQ(f.pal.colors[85], red);
    f.frame();
    EXPECT_EQ(f.at(0, 0), 85);
    EXPECT_EQ(f.at(8, 0), 4);
    f.sgb.showborder = false; // "Border" off
    f.frame();
    EXPECT_EQ(f.at(0, 0), 4);
    yub::tborderpicture b = f.sgb.borderpicture();
    EXPECT_EQ(b.width, 256);
    EXPECT_EQ(b.height, 224);
    EXPECT_EQ(b.x, 48);
    EXPECT_EQ(b.y, 40);
    EXPECT_EQ(b.at(0, 0), 0xFF0000u) << "0x00RRGGBB";
}

TEST(SgbState, ChunksBringTheStateBackAndHostileValuesAreBroughtIntoRange) {
    sgbfixture f;
    f.packet(pal01);
    f.command({0x31, 0x1B, 10});
    f.packet({0x89, 3});
    yub::tchunkbuffer w;
    f.sgb.savestatechunks(w);
    const auto chunks = yub::splitchunks(w.bytes.data(), w.bytes.size());

    sgbfixture g;
    for (const auto& c : chunks) EXPECT_TRUE(g.sgb.loadstatechunk(yub::tloadstate(c))) << c.name;
    g.sgb.finishload(true);
    EXPECT_EQ(g.attrmap(), f.attrmap());
    EXPECT_EQ(g.sgb.palettes(), f.sgb.palettes());
    EXPECT_EQ(g.sgb.playermask(), 3);
    f.write(0x10), f.write(0x30);
    g.write(0x10), g.write(0x30);
    EXPECT_EQ(g.sgb.currentpad(), f.sgb.currentpad());
    EXPECT_NE(g.sgb.currentpad(), 0);
    EXPECT_EQ(g.pal.colors[5], yub::tsgb::sgbcolour(0x03E0)) << "the colours follow the state";

    // A state file made to reach outside the arrays.
    sgbfixture h;
    yub::tchunkbuffer bad;
    bad.writeint("sgb_xfer_offset", 5000, 4);
    bad.writeint("sgb_packet_max", 50, 4);
    bad.writeint("sgb_packet_current", 100, 4);
    bad.writeint("sgb_joypad_max", 7, 4);
    bad.writeint("sgb_joypad_current", 1000, 4);
    bad.writeint("sgb_trn_status", 2, 4);
    bad.writeint("sgb_trn_select", 77, 4);
    bad.writeint("sgb_chr_trn_select", 0x7FFF, 4);
    bad.writeint("sgb_screen_frozen", -5, 4);
    for (const auto& c : yub::splitchunks(bad.bytes.data(), bad.bytes.size()))
        EXPECT_TRUE(h.sgb.loadstatechunk(yub::tloadstate(c)));
    h.sgb.finishload(true);
    EXPECT_GE(h.sgb.currentpad(), 0);
    EXPECT_LE(h.sgb.currentpad(), 3);
    EXPECT_FALSE(h.sgb.transferbusy());
    h.frame();
    h.packet(pal01);
    h.command({0x31, 0x1B, 10});
    ASSERT_EQ(h.received.size(), 2u) << "reception starts cleanly";
    EXPECT_EQ(h.attrmap(), f.attrmap());
    // A chunk of the wrong size is an error, not a partial read.
    yub::tchunkbuffer shortchunk;
    shortchunk.writechunk("sgb_pal", "xx", 2);
    const auto sc = yub::splitchunks(shortchunk.bytes.data(), shortchunk.bytes.size());
    EXPECT_THROW(h.sgb.loadstatechunk(yub::tloadstate(sc[0])), yub::tstateerror);
}

TEST(SgbReset, TheResetBorderIsTheConsolesFrameAroundABlankGameArea) {
    sgbfixture f;
    EXPECT_FALSE(f.sgb.bordered()) << "no program sent a border";
    for (int line = 0; line < 144; ++line) EXPECT_FALSE(f.sgb.overlayused(line)) << line;
    const auto& frame = yub::sgbdefaultborder();
    EXPECT_LE(frame.tilecount, 256);
    // The picture: colour 0 (the game) exactly in the game's area, the frame's colours round it.
    int outside = 0;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool game = x >= 48 && x < 208 && y >= 40 && y < 184;
            const int c = yub::sgbdefaultborderpixel(x, y);
            if (game != (c == 0)) ADD_FAILURE() << x << "," << y << ": " << c;
            if (!game) ++outside;
        }
    EXPECT_EQ(outside, 256 * 224 - 160 * 144);
    // Drawn from the tiles and the map in palette 4, as a program's border would be.
    for (auto [x, y] : {std::pair{0, 0}, {100, 10}, {47, 100}, {180, 200}, {255, 223}})
        EXPECT_EQ(f.sgb.borderpixels()[size_t(y * 256 + x)],
                  yub::tsgb::sgbcolour(frame.colours[size_t(yub::sgbdefaultborderpixel(x, y))]))
            << x << "," << y;
    EXPECT_NE(f.sgb.borderpixels()[0], f.sgb.borderpixels()[size_t(100 * 256 + 47)])
        << "more than one colour";
    EXPECT_EQ(f.sgb.playermask(), 0);
}

} // namespace
