// Soft patches: each format applied as its documentation describes, the checksums of UPS and BPS
// holding the patch to its image, and damaged patches refused with their reason. The patches are
// written here by small encoders of the formats, so each case shows the bytes it is about.
#include "cart/softpatch.h"
#include "errorof.h"
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using bytes = std::vector<uint8_t>;
using yub::applypatch;
using yubtest::errorof;

bytes image(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

uint32_t crc(const bytes& b) { return uint32_t(crc32(crc32(0, nullptr, 0), b.data(), uInt(b.size()))); }

void put32(bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The variable-length numbers UPS and BPS share.
void number(bytes& out, uint64_t v) {
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        --v;
    }
}

// The footer: the source's and the target's checksums, then the patch's own.
bytes withfooter(bytes p, const bytes& source, const bytes& target) {
    put32(p, crc(source));
    put32(p, crc(target));
    put32(p, crc(p));
    return p;
}

// A UPS patch from source to target: runs of unchanged bytes, then the changed ones XORed, ended
// by a zero.
bytes ups(const bytes& source, const bytes& target) {
    bytes p = {'U', 'P', 'S', '1'};
    number(p, source.size());
    number(p, target.size());
    size_t last = 0;
    for (size_t i = 0; i < target.size();) {
        const uint8_t s = i < source.size() ? source[i] : 0;
        if (s == target[i]) {
            ++i;
            continue;
        }
        number(p, i - last);
        while (i < target.size() && (i < source.size() ? source[i] : 0) != target[i]) {
            p.push_back(uint8_t((i < source.size() ? source[i] : 0) ^ target[i]));
            ++i;
        }
        p.push_back(0);
        last = ++i;
    }
    return withfooter(p, source, target);
}

struct taction {
    int kind; // 0 source read, 1 target read, 2 source copy, 3 target copy
    uint64_t length;
    int64_t relative; // the copies' offset step
    bytes data;       // target read's bytes
};

bytes bps(const bytes& source, const bytes& target, const std::vector<taction>& actions) {
    bytes p = {'B', 'P', 'S', '1'};
    number(p, source.size());
    number(p, target.size());
    number(p, 0); // no metadata
    for (const auto& a : actions) {
        number(p, (a.length - 1) << 2 | uint64_t(a.kind));
        if (a.kind == 1) p.insert(p.end(), a.data.begin(), a.data.end());
        if (a.kind >= 2)
            number(p, uint64_t(a.relative < 0 ? -a.relative : a.relative) << 1 | (a.relative < 0));
    }
    return withfooter(p, source, target);
}

TEST(SoftPatch, EachFormatGivesTheImageItDescribes) {
    const bytes rom = image(0x8000);
    bytes grown = rom;
    grown.resize(0x8010, 0);
    grown[0x150] = 0xAB, grown[0x151] = 0xCD;
    std::fill(grown.begin() + 0x200, grown.begin() + 0x210, 0x7F);
    grown[0x800F] = 0x99; // the image grows by a record past its end

    // A record, a run-length record (size 0, count, value), a record past the end.
    bytes ipspatch = {'P',  'A',  'T',  'C',  'H',  0x00, 0x01, 0x50, 0x00, 0x02,
                      0xAB, 0xCD, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x10, 0x7F,
                      0x00, 0x80, 0x0F, 0x00, 0x01, 0x99, 'E',  'O',  'F'};
    EXPECT_EQ(applypatch(rom, ipspatch, yub::maxpatchfile), grown);
    // IPS's length extension after the end marker cuts the image.
    bytes cut = ipspatch;
    cut.insert(cut.end(), {0x00, 0x40, 0x00});
    EXPECT_EQ(applypatch(rom, cut, yub::maxpatchfile).size(), 0x4000u);

    EXPECT_EQ(applypatch(rom, ups(rom, grown), yub::maxpatchfile), grown);

    // BPS: the source's start, new bytes, a block of the source from elsewhere, and a run that
    // repeats what it is making.
    bytes target(rom.begin(), rom.begin() + 0x100);
    target.insert(target.end(), {1, 2, 3});
    target.insert(target.end(), rom.begin() + 0x1000, rom.begin() + 0x1020);
    for (size_t i = 0; i < 9; ++i) target.push_back(target[0x120 + i]); // the last three, three times
    const bytes b =
        bps(rom, target, {{0, 0x100, 0, {}}, {1, 3, 0, {1, 2, 3}}, {2, 0x20, 0x1000, {}}, {3, 9, 0x120, {}}});
    EXPECT_EQ(applypatch(rom, b, yub::maxpatchfile), target);
}

TEST(SoftPatch, APatchThatDoesNotFitOrIsDamagedIsRefusedWithItsReason) {
    const bytes rom = image(0x8000);
    bytes other = rom;
    other[5] ^= 1;
    bytes target = rom;
    target[0x100] = 0;
    const bytes u = ups(rom, target);
    bytes damaged = u;
    damaged[6] ^= 0x40;
    const bytes outofbounds = bps(rom, target, {{2, 0x10, 0x7FF8, {}}});
    const bytes ahead = bps(rom, target, {{3, 4, 0, {}}});
    const struct {
        const char* what;
        bytes patch;
        const bytes& source;
        std::string reason;
    } cases[] = {
        {"not a patch", {'P', 'K', 3, 4}, rom, "not an IPS, UPS or BPS patch"},
        {"another ROM", u, other, "the patch was made for another ROM image (its size or checksum differs)"},
        {"damaged", damaged, rom, "the patch is damaged (its checksum does not match)"},
        {"cut short", bytes(u.begin(), u.begin() + 10), rom, "the patch is too short (damaged or cut short)"},
        {"IPS without its end",
         {'P', 'A', 'T', 'C', 'H', 0, 1, 0, 0, 4, 1},
         rom,
         "the patch ends too soon (damaged or cut short)"},
        {"IPS past the limit",
         {'P', 'A', 'T', 'C', 'H', 0xFF, 0xFF, 0xF0, 0, 0x20, 0, 0, 'E', 'O', 'F'},
         rom,
         "the patch writes past the largest ROM image (damaged?)"},
        {"BPS copy outside the source", outofbounds, rom, "the patch reaches outside its images (damaged)"},
        {"BPS copy of bytes not made yet", ahead, rom, "the patch reaches outside its images (damaged)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(errorof([&] { applypatch(k.source, k.patch, 0x800000); }), k.reason);
    }
}

TEST(SoftPatch, APatchBesideTheRomIsFoundByItsName) {
    const auto dir = std::filesystem::temp_directory_path() / ("yub-patch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(yub::patchbeside(dir / "game.gb").empty());
    for (const char* name : {"game.BPS", "game.ups"}) std::ofstream(dir / name) << "x";
    EXPECT_EQ(yub::patchbeside(dir / "game.gb").filename(), "game.ups") << "UPS before BPS, lower case first";
    EXPECT_EQ(yub::patchbeside(dir / "game.zip").filename(), "game.ups") << "beside an archive too";
    std::filesystem::remove_all(dir);
}

} // namespace
