/*
 * Turns the header bytes of a ROM image into a mapper choice, a RAM size and messages, and builds
 * the matching cartridge object. checkromheader drives this: analyseromheader looks the type byte
 * up in the table, adjusts the entry to the image and passes it to choosemapper, then makecart
 * constructs the chosen class. Apart from an image too short for a header, problems only add
 * message lines and the load goes on. No state is kept between calls. choosesystemmode stands
 * apart and picks the console mode from three header bytes.
 */
#include "cart/romheader.h"
#include "cart/bung.h"
#include "cart/camera.h"
#include "cart/ems2.h"
#include "cart/generic.h"
#include "cart/huc1.h"
#include "cart/huc3.h"
#include "cart/mbc1.h"
#include "cart/mbc2.h"
#include "cart/mbc3.h"
#include "cart/mbc3timer.h"
#include "cart/mbc5.h"
#include "cart/mbc5rumble.h"
#include "cart/mbc7.h"
#include "cart/mmm01.h"
#include "cart/romram.h"
#include "cart/sachen.h"
#include "cart/wisdomtree.h"
#include <algorithm>
#include <array>
#include <cstring>

namespace yub {

namespace {
struct ttypeentry {
    uint8_t type;
    int kind;
    int mbc;
    unsigned flags;
};
constexpr unsigned R = flag_ram, B = flag_battery, T = flag_timer, U = flag_rumble;
constexpr ttypeentry typetable[] = {
    {0x00, kind_rom, 0, 0},         {0x01, kind_mbc, 1, 0},      {0x02, kind_mbc, 1, R},
    {0x03, kind_mbc, 1, R | B},     {0x05, kind_mbc, 2, R},      {0x06, kind_mbc, 2, R | B},
    {0x08, kind_rom, 0, R},         {0x09, kind_rom, 0, R | B},  {0x0B, kind_mmm0, 1, 0},
    {0x0C, kind_mmm0, 1, R},        {0x0D, kind_mmm0, 1, R | B}, {0x0F, kind_mbc, 3, B | T},
    {0x10, kind_mbc, 3, R | B | T}, {0x11, kind_mbc, 3, 0},      {0x12, kind_mbc, 3, R},
    {0x13, kind_mbc, 3, R | B},     {0x19, kind_mbc, 5, 0},      {0x1A, kind_mbc, 5, R},
    {0x1B, kind_mbc, 5, R | B},     {0x1C, kind_mbc, 5, U},      {0x1D, kind_mbc, 5, R | U},
    {0x1E, kind_mbc, 5, R | B | U}, {0x22, kind_mbc, 7, R | B},  {0xBE, kind_bung, 0, R | B},
    {0xFC, kind_camera, 0, R | B},  {0xFE, kind_huc, 3, R | B},  {0xFF, kind_huc, 1, R | B},
};
// Indexed by tcartkind, so the order must follow that enum.
constexpr const char* kindnames[] = {"ROM",  "MBC",    "HuC",  "custom", "GB_camera",
                                     "MMM0", "Sachen", "Bung", "EMS"};

// The logo the boot program compares, folded into 32 bits the same way as the image's logo below.
constexpr uint32_t logohash = 0xEB65AF85;

// Divides only while the result stays exact, so nothing is rounded: 72 banks are 1179648 bytes and
// print as "1152 KiB", because 1152 is not a multiple of 1024.
std::string sizetext(int64_t bytes) {
    static const char* const units[] = {" B", " KiB", " MiB", " GiB"};
    int u = 0;
    while (bytes >= 1024 && bytes % 1024 == 0 && u < 3) bytes /= 1024, ++u;
    return std::to_string(bytes) + units[u];
}

// Does no bounds check; the caller must ensure that the whole text fits behind p.
bool matchat(const uint8_t* p, const char* text) { return std::memcmp(p, text, std::strlen(text)) == 0; }

bool haswisdomtree(const uint8_t* image, size_t length) {
    // The 11 bytes are "WISDOM", one separator and "TREE"; the bound keeps each compare inside the
    // image, and an image shorter than that skips the loop.
    for (size_t i = 0; i + 11 <= length; ++i)
        if (matchat(image + i, "WISDOM") && (image[i + 6] == ' ' || image[i + 6] == 0) &&
            matchat(image + i + 7, "TREE"))
            return true;
    return false;
}

// The bytes after the name up to 0x142 must be zero, so a longer title that merely starts with the
// name does not match. 0x143 is left out because it holds the colour flag.
bool titleis(const uint8_t* image, const char* name) {
    const size_t n = std::strlen(name);
    if (!matchat(image + 0x134, name)) return false;
    for (size_t i = 0x134 + n; i <= 0x142; ++i)
        if (image[i] != 0) return false;
    return true;
}

// The order of the tests matters. Type 0x1B is also an ordinary MBC5 entry in the table, so the
// destination byte and the menu titles are tested before the table's kind and number get their
// say. An mbc of -1 matches no case below and ends at the generic mapper.
tmapper choosemapper(const uint8_t* image, const tcarttype& t) {
    const uint8_t type = image[0x147], dest = image[0x14A];
    if (type == 0xC0 && dest == 0xD1) return tmapper::wisdomtree;
    if (type == 0x1B && dest == 0xE1) return tmapper::ems2;
    if (titleis(image, "EMSMENU") || titleis(image, "GB16M")) return tmapper::ems2;
    if (t.kind == kind_camera) return tmapper::camera;
    if (t.kind == kind_huc && t.mbc == 1) return tmapper::huc1;
    if (t.kind == kind_huc && t.mbc == 3) return tmapper::huc3;
    if (t.kind == kind_mmm0 && t.mbc == 1) return tmapper::mmm01;
    if (t.kind == kind_sachen) return tmapper::sachen;
    if (t.kind == kind_bung) return tmapper::bung;
    switch (t.mbc) {
        case 0: return (t.flags & flag_ram) ? tmapper::romram : tmapper::mbcbase;
        case 1: return tmapper::mbc1;
        case 2: return tmapper::mbc2;
        case 3: return (t.flags & flag_timer) ? tmapper::mbc3timer : tmapper::mbc3;
        case 5: return (t.flags & flag_rumble) ? tmapper::mbc5rumble : tmapper::mbc5;
        case 7: return tmapper::mbc7;
        default: return tmapper::generic;
    }
}
} // namespace

const char* mapperclassname(tmapper m) {
    switch (m) {
        case tmapper::mbcbase: return "tcartmbcbase";
        case tmapper::romram: return "tcartromram";
        case tmapper::mbc1: return "tcartmbc1";
        case tmapper::mbc2: return "tcartmbc2";
        case tmapper::mbc3: return "tcartmbc3";
        case tmapper::mbc3timer: return "tcartmbc3timer";
        case tmapper::mbc5: return "tcartmbc5";
        case tmapper::mbc5rumble: return "tcartmbc5rumble";
        case tmapper::camera: return "tcartcamera";
        case tmapper::mmm01: return "tcartmmm01";
        case tmapper::sachen: return "tcartsachen";
        case tmapper::bung: return "tcartbung";
        case tmapper::ems2: return "tcartems2";
        case tmapper::wisdomtree: return "tcartwisdomtree";
        case tmapper::huc1: return "tcarthuc1";
        case tmapper::huc3: return "tcarthuc3";
        case tmapper::mbc7: return "tcartmbc7";
        case tmapper::generic: return "tcartgeneric";
    }
    return "?";
}

// A linear search; a type that is not in the table gives a default entry whose known is false.
tcarttype carttypeinfo(uint8_t type) {
    for (const ttypeentry& e : typetable)
        if (e.type == type) return {true, e.kind, e.mbc, e.flags};
    return {};
}

// Joins the kind, the controller number if there is one, and the flags: 0x10 gives
// "MBC3+RAM+BATTERY+TIMER" and 0x08 gives "ROM+RAM".
std::string carttypetext(uint8_t type) {
    const tcarttype t = carttypeinfo(type);
    if (!t.known) return "unknown type";
    std::string s = kindnames[t.kind == kind_mbc && t.mbc == 0 ? kind_rom : t.kind];
    if (t.mbc != 0) s += std::to_string(t.mbc);
    // Entry i names flag bit i, so the order must follow the values of tcartflag.
    static const char* const flagnames[] = {"RAM", "BATTERY", "TIMER", "RUMBLE"};
    for (int i = 0; i < 4; ++i)
        if (t.flags & (1u << i)) s += std::string("+") + flagnames[i];
    return s;
}

int rombankcount(uint8_t code) {
    // Each step doubles the count: code 0 is 2 banks (32 KiB), code 5 is 64 banks (1 MiB), code 8
    // is 512 banks (8 MiB).
    if (code <= 8) return 2 << code;
    switch (code) {
        case 0x52: return 72;
        case 0x53: return 80;
        case 0x54: return 96;
        default: return 0;
    }
}

int64_t ramsizebytes(uint8_t code) {
    // Indexed by the size code and not in rising order: code 4 is 128 KiB, code 5 only 64 KiB.
    static constexpr int64_t sizes[] = {0, 2048, 8192, 32768, 131072, 65536};
    return code < 6 ? sizes[code] : -1;
}

std::string romsizetext(uint8_t code) {
    const int banks = rombankcount(code);
    return banks ? sizetext(int64_t(banks) * 16384) : "unknown";
}

std::string ramsizetext(uint8_t code) {
    const int64_t n = ramsizebytes(code);
    return n >= 0 ? sizetext(n) : "unknown";
}

void addloadmessage(std::string& messages, std::string_view line) {
    if (!messages.empty()) messages += "\r\n";
    messages += line;
}

theaderresult analyseromheader(const uint8_t* image, size_t length, std::string& messages,
                               const tcartsettings& settings) {
    theaderresult r;
    if (length < 0x150) {
        addloadmessage(messages, "Rom too small to contain a complete header.");
        return r;
    }
    // From here on the image is accepted; later findings add messages or change the mapper choice
    // but do not fail the analysis.
    r.ok = true;

    const int banks = rombankcount(image[0x148]);
    if (banks == 0) addloadmessage(messages, "Unsupported ROM size");
    // With an unsupported size code banks is 0, which no accepted length equals, so both messages
    // appear.
    if (length != size_t(banks) * 16384)
        addloadmessage(messages, "Rom size in header does not match actual rom size.");

    // The boot program refuses to start a cartridge whose header checksum or logo is wrong.
    unsigned sum = 0;
    for (size_t i = 0x134; i <= 0x14D; ++i) sum += image[i];
    // The range includes the stored checksum at 0x14D. The boot program subtracts each of the 25
    // bytes before it and 1 more per byte, so a right checksum brings the whole sum to -25, which
    // is 0xE7 in the low byte.
    if ((sum & 0xFF) != 0xE7) {
        addloadmessage(messages, "Header checksum fails.");
        r.wouldnotstart = true;
    }
    uint32_t logo = 0;
    for (size_t i = 0x104; i <= 0x133; ++i) {
        logo ^= image[i];
        // Rotating left by 3 after each byte makes the result depend on the order of the bytes as
        // well as their values.
        logo = (logo << 3) | (logo >> 29);
    }
    if (logo != logohash) {
        addloadmessage(messages, "Logo check fails.");
        r.wouldnotstart = true;
    }
    uint32_t global = 0;
    // The two bytes that store this checksum, high byte first, are not part of the sum. The boot
    // program does not test it, so a mismatch leaves wouldnotstart alone.
    for (size_t i = 0; i < length; ++i)
        if (i != 0x14E && i != 0x14F) global += image[i];
    if ((global & 0xFFFF) != (uint32_t(image[0x14E]) << 8 | image[0x14F]))
        addloadmessage(messages, "ROM checksum fails.");

    tcarttype t;
    // Must come after the logo check, since it takes back the wouldnotstart set there; the
    // messages already added stay.
    if (image[0x104] == 0x7C && image[0x105] == 0xE7 && image[0x106] == 0xC0 && image[0x108] == 0x17) {
        // These boards scramble the logo on its way to the console, which then sees a good one.
        t = {true, kind_sachen, 0, 0};
        r.wouldnotstart = false;
        addloadmessage(messages, "Detected sachen rom, emulating sachen mapper");
    } else {
        t = carttypeinfo(image[0x147]);
        if (!t.known) {
            // The -1 leads to the generic mapper, and flag_ram lets the RAM size code below take
            // effect although the type is unknown.
            t = {false, kind_rom, -1, flag_ram};
            static const char hex[] = "0123456789ABCDEF";
            const char code[3] = {hex[image[0x147] >> 4], hex[image[0x147] & 15], 0};
            addloadmessage(messages, std::string("Unsupported cart type: ") + code);
        }
    }

    // An unsupported code gives -1, which counts as "has RAM" in the comparison below and is
    // replaced further down if the type has RAM.
    int64_t ramsize = ramsizebytes(image[0x149]);
    const bool hasram = t.flags & flag_ram;
    // MBC2 and MBC7 keep their RAM inside the controller; their headers say 0.
    if ((ramsize != 0) != hasram && !(t.kind == kind_mbc && (t.mbc == 2 || t.mbc == 7)))
        addloadmessage(messages, "RAM size and cart type \"has RAM\" do not match.");
    // The type byte outranks the size code: without the RAM flag the size becomes 0, whatever the
    // header says.
    if (!hasram)
        ramsize = 0;
    else if (ramsize < 0) {
        addloadmessage(messages, "Unsupported RAM size");
        // An unknown size becomes 128 KiB, the largest in the size table.
        ramsize = 0x20000;
    }

    // Two 16 KiB banks are all that can be reached without a controller; a larger image goes to
    // the generic mapper unless choosemapper finds a special board first.
    if (t.kind == kind_rom && t.mbc == 0 && length > 32768) {
        addloadmessage(messages, "Header says to use no MBC but rom size requires MBC");
        t.mbc = -1;
    }
    if (settings.PDCartMode && t.kind != kind_huc && !(t.flags & (flag_rumble | flag_timer)) &&
        t.kind != kind_camera) {
        // Raises the RAM to at least 128 KiB. The -1 selects the generic mapper, except for boards
        // that choosemapper recognises without looking at mbc, such as Sachen or Bung.
        ramsize = std::max<int64_t>(ramsize, 0x20000);
        t.mbc = -1;
        addloadmessage(messages, "Running in broken rom cart troubleshooting mode.");
    }

    // The scan of the whole image comes last in the condition, so it runs only for a large image
    // whose header claims a plain 32 KiB ROM. A match overrides the generic choice made above.
    if (image[0x147] == 0 && image[0x148] == 0 && length > 32768 && haswisdomtree(image, length)) {
        r.mapper = tmapper::wisdomtree;
        addloadmessage(messages, "Detected wisdom tree rom, emulating wisdom tree mapper");
    } else {
        r.mapper = choosemapper(image, t);
    }
    r.romsize = uint32_t(length);
    r.ramsize = uint32_t(ramsize);
    r.battery = t.flags & flag_battery;
    return r;
}

std::unique_ptr<tcartmbcbase> makecart(const theaderresult& h, const tcartsettings* s) {
    const uint32_t rom = h.romsize, ram = h.ramsize;
    const bool bat = h.battery;
    switch (h.mapper) {
        case tmapper::mbcbase: return std::make_unique<tcartmbcbase>(rom, ram, bat, s);
        case tmapper::romram: return std::make_unique<tcartromram>(rom, ram, bat, s);
        case tmapper::mbc1: return std::make_unique<tcartmbc1>(rom, ram, bat, s);
        case tmapper::mbc2: return std::make_unique<tcartmbc2>(rom, ram, bat, s);
        case tmapper::mbc3: return std::make_unique<tcartmbc3>(rom, ram, bat, s);
        case tmapper::mbc3timer: return std::make_unique<tcartmbc3timer>(rom, ram, bat, s);
        case tmapper::mbc5: return std::make_unique<tcartmbc5>(rom, ram, bat, s);
        case tmapper::mbc5rumble: return std::make_unique<tcartmbc5rumble>(rom, ram, bat, s);
        case tmapper::camera: return std::make_unique<tcartcamera>(rom, ram, bat, s);
        case tmapper::mmm01: return std::make_unique<tcartmmm01>(rom, ram, bat, s);
        case tmapper::sachen: return std::make_unique<tcartsachen>(rom, ram, bat, s);
        case tmapper::bung: return std::make_unique<tcartbung>(rom, ram, bat, s);
        case tmapper::ems2: return std::make_unique<tcartems2>(rom, ram, bat, s);
        case tmapper::wisdomtree: return std::make_unique<tcartwisdomtree>(rom, ram, bat, s);
        case tmapper::huc1: return std::make_unique<tcarthuc1>(rom, ram, bat, s);
        case tmapper::huc3: return std::make_unique<tcarthuc3>(rom, ram, bat, s);
        case tmapper::mbc7: return std::make_unique<tcartmbc7>(rom, ram, bat, s);
        case tmapper::generic: return std::make_unique<tcartgeneric>(rom, ram, bat, s);
    }
    // Every enumerator returns inside the switch; this line serves only a value outside the enum.
    return std::make_unique<tcartgeneric>(rom, ram, bat, s);
}

// The closing line depends on messages being non-empty, so text the caller put there before the
// call counts as well. A clean header with an empty text adds nothing.
std::unique_ptr<tcartmbcbase> checkromheader(const uint8_t* image, size_t length, std::string& messages,
                                             const tcartsettings* settings, tmapper* chosen) {
    const tcartsettings& s = settings ? *settings : defaultcartsettings();
    const theaderresult h = analyseromheader(image, length, messages, s);
    if (!h.ok) return nullptr;
    if (chosen) *chosen = h.mapper;
    // Passes the caller's pointer, which may be null, since the constructor takes null as the
    // defaults.
    std::unique_ptr<tcartmbcbase> cart = makecart(h, settings);
    if (h.wouldnotstart)
        addloadmessage(messages, "This rom would not work on a real gameboy.");
    else if (!messages.empty())
        addloadmessage(messages, "A real gameboy wouldn't care.");
    return cart;
}

// Example with flags 0x80 and 3 and licensee 0x33, a game that supports both consoles: mode 4
// gives Super Game Boy only, mode 5 sets both, mode 6 starts as Super Game Boy with initialborder
// set, and mode 3 gives colour only.
tsystemmode choosesystemmode(int mode, uint8_t cgbflag, uint8_t sgbflag, uint8_t licensee) {
    const bool c = cgbflag & 0x80;
    // Both top bits set mark a colour-only game, which mode 6 starts in colour at once, without
    // the border step.
    const bool o = (cgbflag & 0xC0) == 0xC0;
    const bool s = sgbflag == 3 && licensee == 0x33; // the SGB flag counts only with the new licensee code
    tsystemmode m;
    switch (mode) {
        case 0: break;
        case 1: m.gbcmode = c; break;
        case 2: m.sgbmode = s; break;
        case 4: m.gbcmode = c && !s, m.sgbmode = s; break;
        case 5: m.gbcmode = c, m.sgbmode = s; break;
        case 6:
            if (o)
                m.gbcmode = true;
            else if (c && s)
                m.sgbmode = true, m.initialborder = true;
            else
                m.gbcmode = c, m.sgbmode = s;
            break;
        case 7: m.gbcmode = c; break;
        default: m.gbcmode = c, m.sgbmode = s && !c; break; // 3, automatic preferring colour
    }
    // Mode 1 keeps the colour hardware even when the game has no colour flag and gbcmode stays
    // false.
    m.gbchw = m.gbcmode || mode == 1;
    return m;
}

tsystemmode choosesystemmode(int mode, tcart& cart) {
    return choosesystemmode(mode, cart.readrom(0x143), cart.readrom(0x146), cart.readrom(0x14B));
}

} // namespace yub
