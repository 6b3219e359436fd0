// The ROM loader: plain files, zip and gzip archives, and the messages for bad input. Every fixture
// is built here; nothing outside the test's own temporary folder is read.
#include "archivefixture.h"
#include "cart/archive.h"
#include "cartfixture.h"
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace carttest;

namespace {

const char* const wouldntcare = "A real gameboy wouldn't care.";

// The packed image has to be longer than the cuts made below. One zip case states only 0x400
// compressed bytes and one gzip case drops the data from byte 400 on, and both expect the stream
// to go on beyond that point.
std::vector<uint8_t> goodrom() {
    std::vector<uint8_t> rom = makerom(0x03, 1, 2); // MBC1, 64 KiB, 8 KiB RAM
    scramble(rom, 7);
    return rom;
}

struct tloaded {
    std::unique_ptr<yub::tcartmbcbase> cart;
    std::string messages;
};

// The bytes go straight to the in-memory loader with the archive flag set, so no file extension
// takes part. Zip and gzip tests make the same call, which leaves the loader to tell the two
// formats apart by content.
tloaded loadarchive(const std::vector<uint8_t>& bytes, const yub::tcartsettings* s = nullptr) {
    tloaded r;
    r.cart = yub::loadromdata(bytes.data(), bytes.size(), true, r.messages, s);
    return r;
}

// The ASSERT macros return only from this helper, so the calling test carries on after a fatal
// failure here. The size is compared first because std::equal reads rom.size() bytes from the
// cartridge.
void expectimage(const tloaded& r, const std::vector<uint8_t>& rom) {
    ASSERT_TRUE(r.cart) << r.messages;
    ASSERT_EQ(r.cart->romsize, rom.size());
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), r.cart->rom()));
}

TEST(zip, loadsfirstromnamedmember) {
    const std::vector<uint8_t> rom = goodrom();
    for (const char* name : {"game.gb", "dir/Game.gbc", "X.GMB", "x.sgb", "a.b.cgb"}) {
        // The ROM sits between a text file and a second ROM name holding two bytes, so taking the
        // first or the last member would fail. The archive comment comes after the end record, so
        // the loader cannot expect that record at a fixed distance from the end of the data.
        tzipbuilt z = makezip({{"readme.txt", {1, 2, 3}}, {name, rom}, {"other.gb", {9, 9}}}, "a comment");
        const tloaded r = loadarchive(z.bytes);
        expectimage(r, rom);
        EXPECT_EQ(r.messages, "") << name;
    }
}

TEST(zip, storedmember) {
    const std::vector<uint8_t> rom = goodrom();
    tzipentry e{"game.gb", rom};
    e.method = 0;
    expectimage(loadarchive(makezip({e}).bytes), rom);
    // Stored data is as long packed as unpacked, so the two sizes have to be equal. Here 65535
    // compressed bytes stand against 65536.
    e.csize = int64_t(rom.size()) - 1;
    const tloaded r = loadarchive(makezip({e}).bytes);
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "uncompressed size difference");
}

// A member whose bytes do not match the stated CRC-32 is damaged: refused, whatever the warning
// setting, and named.
TEST(zip, amemberthatfailsitscrcisrefusedbyname) {
    const std::vector<uint8_t> rom = goodrom();
    tzipentry stored{"dir/Game.gbc", rom};
    stored.method = 0;
    tzipbuilt z = makezip({stored});
    // The local header has 30 fixed bytes, followed by the name. For the 12 characters of
    // dir/Game.gbc the flipped bit is 30 + 12 + 200 = 242 bytes past the header's start. The
    // member is stored, so no decompressor can trip over the change and only the checksum can show
    // it.
    z.bytes[z.localoffsets[0] + 30 + stored.name.size() + 200] ^= 0x10; // one flipped bit of the data
    yub::tcartsettings quiet;
    quiet.LoadRomWarnings = false;
    for (const tloaded& r : {loadarchive(z.bytes), loadarchive(z.bytes, &quiet)}) {
        EXPECT_FALSE(r.cart);
        EXPECT_EQ(r.messages, "crc32 check fails: dir/Game.gbc");
    }
    tzipentry packed{"game.gb", rom};
    // The opposite case: the data is intact and the stated checksum is wrong. The member is also
    // deflated this time, so the check has to cover unpacked data as well as stored data.
    packed.crc = 0x12345678;
    const tloaded r = loadarchive(makezip({packed}).bytes);
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "crc32 check fails: game.gb");
}

// Bit 0 of a member's flags marks encrypted data; read as plain it would be garbage.
TEST(zip, anencryptedmemberisrefusedbyname) {
    const std::vector<uint8_t> rom = goodrom();
    for (bool central : {true, false}) {
        tzipbuilt z = makezip({{"readme.txt", {1, 2, 3}}, {"Secret.GB", rom}});
        // A zip repeats the flags, at offset 8 of the central entry and at offset 6 of the local
        // header. One copy is set per pass and the other stays clear, so the loader has to look at
        // both. Index 1 is the ROM, as the text file comes first.
        set16(z.bytes, (central ? z.centraloffsets[1] + 8 : z.localoffsets[1] + 6), 1);
        const tloaded r = loadarchive(z.bytes);
        EXPECT_FALSE(r.cart) << central;
        EXPECT_EQ(r.messages, "encrypted member in zip not supported: Secret.GB") << central;
    }
}

// A corruption gets a freshly built archive together with the offsets of its records, and the
// message is compared as a whole. The offsets are those of the intact archive, so a corruption
// that moves bytes has to correct the ones it still uses.
struct tbadzip {
    const char* name;
    std::function<void(tzipbuilt&)> corrupt;
    const char* message;
};

// Offsets count from the start of a record. In the end record 4 is the volume number, 10 the entry
// count, 12 and 16 the directory's size and position. In a central entry 10 is the method, 20 and
// 24 the packed and unpacked sizes, 28 the name length and 42 the position of the local header.
// The numbers in the messages tell which stage stopped the load: 2 for the end record, 1 for the
// directory's bounds, 3 and 4 for an entry, 5 and 6 for the local header and its data.
const tbadzip badzips[] = {
    {"no end record", [](tzipbuilt& z) { set32(z.bytes, z.eocd, 0); }, "invalid zip file 2"},
    {"cut in half", [](tzipbuilt& z) { z.bytes.resize(z.bytes.size() / 2); }, "invalid zip file 2"},
    {"second volume", [](tzipbuilt& z) { set16(z.bytes, z.eocd + 4, 1); },
     "multiple volume zip not supported"},
    {"directory past end record", [](tzipbuilt& z) { set32(z.bytes, z.eocd + 16, uint32_t(z.eocd)); },
     "invalid zip file 1"},
    {"negative directory offset", [](tzipbuilt& z) { set32(z.bytes, z.eocd + 16, 0x80000000u); },
     "invalid zip file 1"},
    {"huge directory size", [](tzipbuilt& z) { set32(z.bytes, z.eocd + 12, 0xFFFFFFF0u); },
     "invalid zip file 1"},
    {"more entries than fit", [](tzipbuilt& z) { set16(z.bytes, z.eocd + 10, 60000); }, "invalid zip file 1"},
    {"entry runs out of directory",
     [](tzipbuilt& z) {
         // Room for the stated directory size, but the second entry would cross its end.
         z.bytes.insert(z.bytes.begin() + long(z.eocd), 41, 0);
         // The 41 zero bytes went in just before the end record, which has moved by as much. The
         // two patches on the next line would hit the wrong bytes without this step.
         z.eocd += 41;
         // The only real entry takes 46 fixed bytes plus seven for game.gb, 53 in all, and 53 + 41
         // = 94. That is also 47 * 2, the least two entries with one-letter names could need, so
         // the stated count passes. The second entry then finds 41 bytes where its fixed part
         // alone needs 46.
         set16(z.bytes, z.eocd + 10, 2), set32(z.bytes, z.eocd + 12, 47 * 2);
         set16(z.bytes, z.centraloffsets[0] + 10, 12); // first entry no candidate: the walk goes on
     },
     "invalid zip file 3"},
    {"bad entry signature", [](tzipbuilt& z) { z.bytes[z.centraloffsets[0]] ^= 1; }, "invalid zip file 4"},
    {"empty name", [](tzipbuilt& z) { set16(z.bytes, z.centraloffsets[0] + 28, 0); }, "invalid zip file 4"},
    {"name past directory", [](tzipbuilt& z) { set16(z.bytes, z.centraloffsets[0] + 28, 250); },
     "invalid zip file 4"},
    {"bad local signature", [](tzipbuilt& z) { z.bytes[z.localoffsets[0]] ^= 1; }, "invalid zip file 5"},
    {"local header past end", [](tzipbuilt& z) { set32(z.bytes, z.centraloffsets[0] + 42, 0xFFFFFF00u); },
     "invalid zip file 5"},
    {"data starts in directory", [](tzipbuilt& z) { set16(z.bytes, z.localoffsets[0] + 28, 0xFFFF); },
     "invalid zip file 6"},
    {"huge stated size", [](tzipbuilt& z) { set32(z.bytes, z.centraloffsets[0] + 24, 0x7FFFFFFF); },
     "Could not unzip gameboy rom from archive"},
    {"just over the size limit", [](tzipbuilt& z) { set32(z.bytes, z.centraloffsets[0] + 24, 0x800001); },
     "Could not unzip gameboy rom from archive"},
    {"stated size too small", [](tzipbuilt& z) { set32(z.bytes, z.centraloffsets[0] + 24, 0x8000); },
     "Inflator wrote past end"},
    {"compressed data cut short", [](tzipbuilt& z) { set32(z.bytes, z.centraloffsets[0] + 20, 0x400); },
     "Inflator read past end"},
    {"garbage data",
     [](tzipbuilt& z) { std::fill_n(z.bytes.begin() + long(z.localoffsets[0]) + 37, 64, 0xFF); },
     "Could not unzip gameboy rom from archive"},
    {"unsupported method is no candidate", [](tzipbuilt& z) { set16(z.bytes, z.centraloffsets[0] + 10, 12); },
     "No suitable rom file found in zip"},
    {"zero sizes are no candidate", [](tzipbuilt& z) { set32(z.bytes, z.centraloffsets[0] + 20, 0); },
     "No suitable rom file found in zip"},
};

// Building a new archive for each row keeps one row's damage out of the next. In the garbage row,
// 37 is the 30-byte local header plus the seven characters of game.gb, so the 0xFF bytes begin
// where the packed data does.
TEST(zip, badarchives) {
    for (const tbadzip& c : badzips) {
        tzipbuilt z = makezip({{"game.gb", goodrom()}});
        c.corrupt(z);
        const tloaded r = loadarchive(z.bytes);
        EXPECT_FALSE(r.cart) << c.name;
        EXPECT_EQ(r.messages, c.message) << c.name;
    }
}

// Only the end of a name counts, and it needs its dot: the first name has .GB in the middle, the
// second has the letters without a dot.
TEST(zip, nosuitablemember) {
    const tloaded r = loadarchive(makezip({{"GAME.GB.TXT", goodrom()}, {"GAMEGB", goodrom()}}).bytes);
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "No suitable rom file found in zip");
}

TEST(zip, streamendingearlyleavesrestzero) {
    std::vector<uint8_t> rom = goodrom();
    tzipbuilt z = makezip({{"game.gb", rom}});
    // Only the central entry is changed, to 0x10000 + 0x4000 = 0x14000 bytes, so the size of the
    // image is taken from there. The stream still ends after 0x10000 bytes. That is accepted, and
    // the disagreement with the cartridge header gives a warning, not a refusal.
    set32(z.bytes, z.centraloffsets[0] + 24, uint32_t(rom.size() + 0x4000));
    const tloaded r = loadarchive(z.bytes);
    ASSERT_TRUE(r.cart) << r.messages;
    EXPECT_EQ(r.cart->romsize, rom.size() + 0x4000);
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), r.cart->rom()));
    // The first and the last byte of the part the stream never reached, offsets 0x10000 and
    // 0x13FFF.
    EXPECT_EQ(r.cart->rom()[rom.size()], 0);
    EXPECT_EQ(r.cart->rom()[rom.size() + 0x3FFF], 0);
    EXPECT_NE(r.messages.find("Rom size in header does not match actual rom size."), std::string::npos);
}

TEST(gzip, loadswitheveryheaderfield) {
    const std::vector<uint8_t> rom = goodrom();
    // With no flags the packed data begins right after the ten fixed bytes. The last value sets
    // four optional fields at once, and the loader has to step over each of them to find the start
    // of the data.
    for (unsigned f : {0u, unsigned(gz_name), unsigned(gz_extra | gz_name | gz_comment | gz_hcrc)}) {
        const tloaded r = loadarchive(makegzip(rom, f));
        expectimage(r, rom);
        EXPECT_EQ(r.messages, "") << f;
    }
    expectimage(loadarchive(makegzip(rom, gz_name, 0)), rom); // stored
}

TEST(gzip, badfiles) {
    const std::vector<uint8_t> rom = goodrom();
    // A gzip file ends in eight bytes, the CRC-32 and then the unpacked size, and the loader sizes
    // its output by that last number. This is why patching only the trailer can cause a write past
    // the end (0x8000 stated for 0x10000 bytes). The row that cuts the data keeps these eight
    // bytes, so the input is what runs out.
    struct tcase {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        const char* message;
    } cases[] = {
        {"trailer size too small", [](auto& g) { set32(g, g.size() - 4, 0x8000); },
         "Inflator wrote past end"},
        {"data cut short", [](auto& g) { g.erase(g.begin() + 400, g.end() - 8); }, "Inflator read past end"},
        {"trailer size zero", [](auto& g) { set32(g, g.size() - 4, 0); },
         "Could not unzip gameboy rom from archive"},
        {"trailer size huge", [](auto& g) { set32(g, g.size() - 4, 0xFFFFFFFF); },
         "Could not unzip gameboy rom from archive"},
        {"name never ends", [](auto& g) { g[3] = gz_name, std::fill(g.begin() + 10, g.end() - 8, 'x'); },
         "Inflator read past end"},
        {"extra field runs past end", [](auto& g) { g[3] = gz_extra, set16(g, 10, 0xFFFF); },
         "Inflator read past end"},
    };
    for (const tcase& c : cases) {
        std::vector<uint8_t> g = makegzip(rom);
        c.corrupt(g);
        const tloaded r = loadarchive(g);
        EXPECT_FALSE(r.cart) << c.name;
        EXPECT_EQ(r.messages, c.message) << c.name;
    }
    // A CRC-32 that does not match refuses the file, named by its stored name when it has one.
    for (unsigned fields : {unsigned(gz_name), 0u}) {
        std::vector<uint8_t> g = makegzip(rom, fields);
        // The checksum is the first half of the trailer, eight bytes from the end. The stated size
        // behind it stays right, so unpacking succeeds and only the comparison can fail.
        set32(g, g.size() - 8, 0xDEADBEEF);
        const tloaded r = loadarchive(g);
        EXPECT_FALSE(r.cart);
        EXPECT_EQ(r.messages, fields ? "crc32 check fails: game.gb" : "crc32 check fails: gzip data");
    }
}

TEST(inflate, outcomes) {
    const std::vector<uint8_t> data = goodrom();
    const std::vector<uint8_t> packed = deflateraw(data);
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(yub::inflateraw(packed.data(), packed.size(), out.data(), out.size()), yub::tinflateresult::ok);
    EXPECT_EQ(out, data);
    // Half the input leaves the stream without its end, and below an output one byte too small has
    // no room for the last byte. The two limits are told apart because the loader has a message
    // for each.
    EXPECT_EQ(yub::inflateraw(packed.data(), packed.size() / 2, out.data(), out.size()),
              yub::tinflateresult::readpastend);
    EXPECT_EQ(yub::inflateraw(packed.data(), packed.size(), out.data(), out.size() - 1),
              yub::tinflateresult::wrotepastend);
    // The lowest three bits of the first byte are all set: a final block of type 3, which deflate
    // reserves. The stream is therefore wrong in itself, before either buffer limit matters.
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(yub::inflateraw(junk, sizeof junk, out.data(), out.size()), yub::tinflateresult::error);
    // A fixed-code block whose last byte (holding only the end-of-block code's zero bits) is missing:
    // the missing bits read as zero and the stream still ends cleanly.
    const std::vector<uint8_t> small(10, 'a');
    z_stream zs{};
    // Negative window bits give a raw stream without the zlib header and trailer, which is what
    // inflateraw takes. Z_FIXED rules out dynamic codes, so the end-of-block code is known to be
    // seven zero bits.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_FIXED);
    std::vector<uint8_t> fixed(64);
    zs.next_in = const_cast<Bytef*>(small.data()), zs.avail_in = uInt(small.size());
    zs.next_out = fixed.data(), zs.avail_out = uInt(fixed.size());
    deflate(&zs, Z_FINISH);
    fixed.resize(zs.total_out);
    deflateEnd(&zs);
    std::vector<uint8_t> o2(small.size());
    EXPECT_EQ(yub::inflateraw(fixed.data(), fixed.size(), o2.data(), o2.size()), yub::tinflateresult::ok);
    // The shortened stream is tried only if the dropped byte is zero. Coded as one literal and a
    // match of nine, the block has 3 + 8 + 7 + 5 + 7 = 30 bits, so the fourth byte holds just the
    // last six bits of the end code and padding.
    if (fixed.back() == 0) {
        EXPECT_EQ(yub::inflateraw(fixed.data(), fixed.size() - 1, o2.data(), o2.size()),
                  yub::tinflateresult::ok);
        EXPECT_EQ(o2, small);
    }
}

class romfile : public testing::Test {
  protected:
    ttempdir dir;
    // The stream is a temporary, so it is flushed and closed at the end of that statement and the
    // file is complete when the path is returned. A folder within the name has to exist already,
    // as opening a stream does not create one.
    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path p = dir.path / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    // The message string starts out filled, so a test that expects an empty one also shows that
    // the loader clears what an earlier load left there.
    tloaded load(const std::filesystem::path& p) {
        tloaded r;
        r.messages = "left over";
        r.cart = yub::loadromfile(p, r.messages);
        return r;
    }
};

TEST_F(romfile, plainfile) {
    const std::vector<uint8_t> rom = goodrom();
    const tloaded r = load(write("game.gbc", rom));
    expectimage(r, rom);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(r.cart->getname(), "MBC1");
}

TEST_F(romfile, archivesbyextension) {
    const std::vector<uint8_t> rom = goodrom();
    expectimage(load(write("game.zip", makezip({{"game.gb", rom}}).bytes)), rom);
    // The extension is matched without regard to case.
    expectimage(load(write("game.GZ", makegzip(rom))), rom);
    expectimage(load(write("zelda", rom)), rom);   // no extension: a plain file
    const tloaded r = load(write("rom.zip", rom)); // a plain ROM under an archive name
    EXPECT_FALSE(r.cart);
    // The extension decides and the content is not tried as a plain image afterwards, so the
    // search for an end record is what fails.
    EXPECT_EQ(r.messages, "invalid zip file 2");
}

TEST_F(romfile, sizelimits) {
    std::vector<uint8_t> small = goodrom();
    // The cartridge header ends at offset 0x14F, which is 335, so 336 bytes are the least that
    // hold it whole. Growing back to 336 appends a zero, not the byte cut off here.
    small.resize(335);
    tloaded r = load(write("small.gb", small));
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "Bad file size: 335 bytes (a ROM image has at least 336 bytes and at most 8 MiB)");
    small.resize(336);
    r = load(write("small.gb", small));
    EXPECT_TRUE(r.cart) << "336 bytes hold a header";

    const std::filesystem::path big = write("big.gb", {});
    // Growing an empty file gives 8 MiB and one byte without writing that much data.
    std::filesystem::resize_file(big, 0x800001);
    r = load(big);
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages,
              "Bad file size: 8388609 bytes (a ROM image has at least 336 bytes and at most 8 MiB)");

    // Archives have size limits of their own and a shorter message. If the size were not checked
    // first, 255 zero bytes would fail for want of an end record and give a different text.
    r = load(write("tiny.zip", std::vector<uint8_t>(255, 0)));
    EXPECT_EQ(r.messages, "Bad file size");
    const std::filesystem::path bigzip = write("big.zip", {});
    std::filesystem::resize_file(bigzip, 0x800001);
    r = load(bigzip);
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "Bad file size");
}

TEST_F(romfile, missingfilesandfolders) {
    tloaded r = load(dir.path / "absent.gb");
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "Cannot open file: " + (dir.path / "absent.gb").string());
    // A folder exists and may even be opened for reading on Linux, so the existence of the path is
    // not enough to go by. It has to give the same message as an absent file.
    std::filesystem::create_directory(dir.path / "folder.gb");
    r = load(dir.path / "folder.gb");
    EXPECT_FALSE(r.cart);
    EXPECT_EQ(r.messages, "Cannot open file: " + (dir.path / "folder.gb").string());
    r = load("");
    EXPECT_EQ(r.messages, "no filename given");
}

TEST_F(romfile, namewithoutdotistriedwithgb) {
    // The loader looks for a dot in the whole path, not just in the last part. With a dot in the
    // temporary folder's name the retry below would not happen, and the test would fail for a
    // reason outside the loader.
    ASSERT_EQ(dir.path.string().find('.'), std::string::npos) << "temporary folder name has a dot";
    const std::vector<uint8_t> rom = goodrom();
    write("game.gb", rom);
    expectimage(load(dir.path / "game"), rom);
    std::filesystem::create_directory(dir.path / "old.dir");
    write("old.dir/game.gb", rom);
    const tloaded r = load(dir.path / "old.dir" / "game");
    EXPECT_FALSE(r.cart) << "a name with a dot anywhere is not retried";
}

TEST(archivename, extensioncontainingz) {
    EXPECT_TRUE(yub::isarchivename("a.zip"));
    EXPECT_TRUE(yub::isarchivename("a.GZ"));
    EXPECT_TRUE(yub::isarchivename("dir/a.b.7z"));
    EXPECT_FALSE(yub::isarchivename("a.gb"));
    EXPECT_FALSE(yub::isarchivename("zelda"));
    // Only the part after the last dot is searched for a z, so one in a folder name does not
    // count.
    EXPECT_FALSE(yub::isarchivename("zips/game.gbc"));
}

} // namespace
