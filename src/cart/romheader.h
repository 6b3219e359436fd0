// The cartridge header: type table, size codes, the checks the console's boot program makes (and a
// few of our own), the choice of the mapper class, and the choice of console mode at reset.
#pragma once
#include "cart/cartsettings.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace yub {

class tcart;
class tcartmbcbase;

enum tcartkind : int {
    kind_rom,
    kind_mbc,
    kind_huc,
    kind_custom,
    kind_camera,
    kind_mmm0,
    kind_sachen,
    kind_bung,
    kind_ems
};
enum tcartflag : unsigned { flag_ram = 1, flag_battery = 2, flag_timer = 4, flag_rumble = 8 };

struct tcarttype {
    bool known = false;
    int kind = kind_rom;
    int mbc = 0; // 0 none, 1, 2, 3, 5, 7; -1 the generic mapper
    unsigned flags = 0;
};

// The mapper classes the header check can choose.
enum class tmapper {
    mbcbase,
    romram,
    mbc1,
    mbc2,
    mbc3,
    mbc3timer,
    mbc5,
    mbc5rumble,
    camera, // built here
    mmm01,
    sachen,
    bung,
    ems2,
    wisdomtree,
    huc1,
    huc3,
    mbc7,
    generic, // special mappers
};
const char* mapperclassname(tmapper m); // "tcartmbc1" etc.

tcarttype carttypeinfo(uint8_t type);
std::string carttypetext(uint8_t type);
int rombankcount(uint8_t code);     // 0 when unsupported
int64_t ramsizebytes(uint8_t code); // -1 when unsupported
std::string romsizetext(uint8_t code);
std::string ramsizetext(uint8_t code);

// Appends one line to a load-message text (lines are separated by CR LF).
void addloadmessage(std::string& messages, std::string_view line);

struct theaderresult {
    bool ok = false; // false: the image is too short to hold a header
    tmapper mapper = tmapper::mbcbase;
    uint32_t romsize = 0;
    uint32_t ramsize = 0;
    bool battery = false;
    bool wouldnotstart = false; // logo or header checksum wrong (and no Sachen signature)
};

// Runs the header checks and the mapper choice, appending messages, without the closing line.
theaderresult analyseromheader(const uint8_t* image, size_t length, std::string& messages,
                               const tcartsettings& settings);

// Creates the cartridge object for a mapper choice.
std::unique_ptr<tcartmbcbase> makecart(const theaderresult& header, const tcartsettings* settings);

// The whole header check: analysis, the object, the closing line. The object holds no image yet.
// Returns null only for an image shorter than the header. chosen, when given, receives the choice.
std::unique_ptr<tcartmbcbase> checkromheader(const uint8_t* image, size_t length, std::string& messages,
                                             const tcartsettings* settings = nullptr,
                                             tmapper* chosen = nullptr);

struct tsystemmode {
    bool gbcmode = false;       // colour features active
    bool gbchw = false;         // colour hardware (also while running a monochrome program)
    bool sgbmode = false;       // Super Game Boy functions active
    bool initialborder = false; // start as Super Game Boy for its border, then continue in colour
};

// The console mode for the "SystemMode" setting and the header bytes 0x0143, 0x0146 and 0x014B.
tsystemmode choosesystemmode(int systemmode, uint8_t cgbflag, uint8_t sgbflag, uint8_t licensee);
// The same, reading the header through the cartridge.
tsystemmode choosesystemmode(int systemmode, tcart& cart);

} // namespace yub
