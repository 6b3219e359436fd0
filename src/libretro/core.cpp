// yub as a libretro core: the platform-free machine, cartridge, renderer, sound, states and cheats
// behind the libretro API, for RetroArch and the other front ends. The front end owns the window,
// the sound device, the pads and the files; the core runs a frame at each retro_run and hands
// over its picture and its sound.
#include "app/headlesspicture.h"
#include "cart/mbc5rumble.h"
#include "cart/romload.h"
#include "cheats/cheatcodes.h"
#include "cheats/cheatlist.h"
#include "core/gb.h"
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include "state/savestate.h"
#include <libretro.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace yub;

retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_t audio_cb;
retro_audio_sample_batch_t audiobatch_cb;
retro_input_poll_t poll_cb;
retro_input_state_t input_cb;
retro_log_printf_t log_cb;

void logline(retro_log_level level, const std::string& text) {
    if (log_cb)
        log_cb(level, "[yub] %s\n", text.c_str());
    else
        std::fprintf(stderr, "[yub] %s\n", text.c_str());
}

constexpr double framerate = 4194304.0 / 70224.0;
constexpr long samplerate = 48000;

// The sound of a frame, collected for the batch callback.
class tcapture : public Tsoundoutput {
  public:
    const char* classname() const override { return "tcapture"; }
    int writex(const uint8_t* samples, int frames) override {
        const auto* s = reinterpret_cast<const int16_t*>(samples);
        buffer.insert(buffer.end(), s, s + 2 * frames);
        return frames;
    }
    void writepage(const uint8_t* page) override {
        writex(page, pagesize);
        ++pageswritten;
    }
    std::vector<int16_t> buffer;
};

// The core options, in the v2 interface.
retro_core_option_v2_category categories[] = {{nullptr, nullptr, nullptr}};
retro_core_option_v2_definition definitions[] = {
    {"yub_system",
     "System",
     nullptr,
     "The console the game runs on.",
     nullptr,
     nullptr,
     {{"auto", "Automatic"},
      {"dmg", "Game Boy"},
      {"gbc", "Game Boy Color"},
      {"sgb", "Super Game Boy"},
      {nullptr, nullptr}},
     "auto"},
    {"yub_sgb_border",
     "Super Game Boy border",
     nullptr,
     "The border round the picture on the Super Game Boy.",
     nullptr,
     nullptr,
     {{"enabled", nullptr}, {"disabled", nullptr}, {nullptr, nullptr}},
     "enabled"},
    {"yub_dmg_colours",
     "Game Boy colours",
     nullptr,
     "The colour scheme of the monochrome console.",
     nullptr,
     nullptr,
     {{nullptr, nullptr}},
     nullptr}, // filled from the built-in schemes
    {"yub_gbc_colour_correction",
     "Game Boy Color colour correction",
     nullptr,
     "Imitate the colour console's screen, whose colours are paler than the numbers say.",
     nullptr,
     nullptr,
     {{"enabled", nullptr}, {"disabled", nullptr}, {nullptr, nullptr}},
     "enabled"},
    {"yub_sprite_limit",
     "Ten objects a line",
     nullptr,
     "Show at most ten objects on a line, as the console does (games flicker their objects on purpose).",
     nullptr,
     nullptr,
     {{"enabled", nullptr}, {"disabled", nullptr}, {nullptr, nullptr}},
     "enabled"},
    {"yub_waitloop",
     "Skip idle loops",
     nullptr,
     "Detect the loops a program waits in and skip them: faster, the same result.",
     nullptr,
     nullptr,
     {{"enabled", nullptr}, {"disabled", nullptr}, {nullptr, nullptr}},
     "enabled"},
    {"yub_bootrom",
     "Boot ROM",
     nullptr,
     "Run the console's boot ROM from the system folder (dmg_boot.bin, cgb_boot.bin) when it is there.",
     nullptr,
     nullptr,
     {{"disabled", nullptr}, {"enabled", nullptr}, {nullptr, nullptr}},
     "disabled"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};
retro_core_options_v2 options = {categories, definitions};

std::string option(const char* key, const std::string& fallback) {
    retro_variable v{key, nullptr};
    if (environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v) && v.value) return v.value;
    return fallback;
}

struct tcore {
    theadlesspicture picture;
    tgbsoundyub sound;
    tcapture* capture = nullptr;
    tsoundoutputgroup* group = nullptr;
    tgb gb;
    tcoresettings core;
    tcartsettings cart;
    tmd5cache md5;
    std::unique_ptr<tcheatlist> cheats;
    std::vector<uint8_t> frame; // the picture in the front end's pixel format
    bool xrgb = true;
    int width = 160, height = 144;
    size_t statesize = 0;
    // The battery RAM as the front end reads and writes it: the RAM, then the clock's block.
    // A cartridge without a clock lends the front end its RAM itself (nothing to copy each frame);
    // one with a clock gets a buffer of both, brought up to date after each frame.
    std::vector<uint8_t> savebuffer;
    bool directsave = true;
    bool saveapplied = false;
    size_t ramlength = 0; // the RAM's part of the battery RAM
    retro_rumble_interface rumble{};
    bool bordered = false;
    std::string romname; // the name states record

    tcore() = default;
    tcore(const tcore&) = delete;
    tcore& operator=(const tcore&) = delete;
    ~tcore() {
        // The sound outputs are the synthesis's to give back.
        sound.output = nullptr;
        if (group) group->release();
    }
};

std::unique_ptr<tcore> core;

void applyoptions(tcore& c) {
    const std::string system = option("yub_system", "auto");
    c.core.SystemMode = c.cart.SystemMode = system == "dmg"   ? 0
                                            : system == "gbc" ? 1
                                            : system == "sgb" ? 2
                                                              : 3;
    c.core.WaitloopDetect = option("yub_waitloop", "enabled") == "enabled";
    c.gb.settings.WaitloopDetect = c.core.WaitloopDetect;
    c.picture.sgb.showborder = option("yub_sgb_border", "enabled") == "enabled";
    c.picture.draw.lcdcolors = option("yub_gbc_colour_correction", "enabled") == "enabled";
    c.picture.draw.spritelimit = option("yub_sprite_limit", "enabled") == "enabled";
    const std::string scheme = option("yub_dmg_colours", colorpresets[0].name);
    for (const tcolorpreset& p : colorpresets)
        if (scheme == p.name) c.picture.draw.scheme = schemefrompreset(p);
}

void setgeometry(tcore& c) {
    const bool border = (c.gb.model.sgbmode || c.gb.model.sgbhw) && c.picture.sgb.showborder;
    c.width = border ? 256 : 160;
    c.height = border ? 224 : 144;
    c.bordered = border;
}

// The picture of the last frame, with the border round it on the Super Game Boy, in the front end's
// format (0RGB8888 or RGB565).
void convertpicture(tcore& c) {
    const tgfxwrapnull& out = c.picture.output;
    const size_t pixels = size_t(c.width) * size_t(c.height);
    c.frame.resize(pixels * (c.xrgb ? 4 : 2));
    auto put = [&](size_t i, uint32_t bgr) { // 0x00BBGGRR from the border, 0x00RRGGBB from the output
        if (c.xrgb) {
            std::memcpy(&c.frame[i * 4], &bgr, 4);
        } else {
            const uint16_t v = uint16_t((bgr >> 8 & 0xF800) | (bgr >> 5 & 0x07E0) | (bgr >> 3 & 0x1F));
            std::memcpy(&c.frame[i * 2], &v, 2);
        }
    };
    const int x0 = c.bordered ? 48 : 0, y0 = c.bordered ? 40 : 0;
    if (c.bordered) {
        const auto& b = c.picture.sgb.borderpixels();
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t v = b[i];
            put(i, (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF));
        }
    }
    for (int y = 0; y < 144; ++y) {
        const auto* line =
            reinterpret_cast<const uint32_t*>(out.ownbuffer.data() + size_t(y) * size_t(out.pitch));
        for (int x = 0; x < 160; ++x)
            put(size_t(y + y0) * size_t(c.width) + size_t(x + x0), line[x] & 0xFFFFFF);
    }
}

// The RAM and clock block the ".sav" file holds, from the cartridge.
void fillsave(tcore& c) {
    auto* mbc = dynamic_cast<tcartmbcbase*>(c.gb.cart());
    if (!mbc) return;
    std::vector<uint8_t> extra;
    mbc->getsavextra(extra);
    const size_t ram = mbc->savelength();
    c.ramlength = ram;
    if (c.directsave) return;
    c.savebuffer.resize(ram + extra.size());
    if (ram) std::memcpy(c.savebuffer.data(), mbc->ram(), ram);
    if (!extra.empty()) std::memcpy(c.savebuffer.data() + ram, extra.data(), extra.size());
}

// What the front end put into the buffer after the load (the game's battery file) goes into the
// cartridge before the first frame.
void takesave(tcore& c) {
    auto* mbc = dynamic_cast<tcartmbcbase*>(c.gb.cart());
    if (!mbc || c.directsave) return;
    const size_t ram = std::min<size_t>(mbc->savelength(), c.savebuffer.size());
    if (ram) std::memcpy(mbc->ram(), c.savebuffer.data(), ram);
    // The pages point into the RAM image: no mapping to do again (which would also take a running
    // boot ROM off the bus).
    if (c.savebuffer.size() > ram) mbc->loadsavextra(c.savebuffer.data() + ram, c.savebuffer.size() - ram);
}

void setmemorymaps(tcore& c) {
    static retro_memory_descriptor d[4];
    std::memset(d, 0, sizeof d);
    unsigned n = 0;
    d[n].ptr = c.gb.wram(), d[n].start = 0xC000, d[n].len = 0x2000, ++n;
    d[n].ptr = c.gb.hram(), d[n].start = 0xFF80, d[n].len = 0x7F, ++n;
    d[n].ptr = c.gb.vram(), d[n].start = 0x8000, d[n].len = 0x2000, ++n;
    if (auto* mbc = dynamic_cast<tcartmbcbase*>(c.gb.cart()); mbc && mbc->ramsize >= 0x2000)
        d[n].ptr = mbc->ram(), d[n].start = 0xA000, d[n].len = 0x2000, ++n;
    static retro_memory_map map;
    map.descriptors = d;
    map.num_descriptors = n;
    environ_cb(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

} // namespace

extern "C" {

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
    environ_cb = cb;
    static retro_log_callback logging;
    if (cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) log_cb = logging.log;
    // The monochrome schemes are the built-in ones, named.
    static retro_core_option_v2_definition* schemes = &definitions[2];
    for (size_t i = 0; i < colorpresets.size() && i + 1 < RETRO_NUM_CORE_OPTION_VALUES_MAX; ++i)
        schemes->values[i] = {colorpresets[i].name, nullptr};
    schemes->default_value = colorpresets[0].name;
    unsigned version = 0;
    if (cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2)
        cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options);
    bool nogame = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &nogame);
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) { audio_cb = cb; }
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audiobatch_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_cb = cb; }

RETRO_API void retro_init() {}
RETRO_API void retro_deinit() { core.reset(); }

RETRO_API void retro_get_system_info(retro_system_info* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "yub";
    info->library_version = "1.0";
    info->valid_extensions = "gb|gbc|sgb|gmb|cgb|zip";
    info->need_fullpath = false;
    info->block_extract = true; // the loader reads zip files itself
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    const int w = core ? core->width : 160, h = core ? core->height : 144;
    info->geometry = {unsigned(w), unsigned(h), 256, 224, float(w) / float(h)};
    info->timing.fps = framerate;
    info->timing.sample_rate = samplerate;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset() {
    if (!core) return;
    core->gb.poweron();
    core->picture.afterpoweron(core->gb);
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
    if (!game || !game->data || game->size == 0) {
        logline(RETRO_LOG_ERROR, "no game given");
        return false;
    }
    auto c = std::make_unique<tcore>();
    applyoptions(*c);
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    c->xrgb = environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    if (!c->xrgb) {
        format = RETRO_PIXEL_FORMAT_RGB565;
        environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    }
    if (option("yub_bootrom", "disabled") == "enabled") {
        const char* dir = nullptr;
        if (environ_cb(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir) && dir) {
            const std::filesystem::path system(dir);
            std::error_code ec;
            if (std::filesystem::exists(system / "dmg_boot.bin", ec))
                c->core.DmgBootRom = (system / "dmg_boot.bin").string(), c->core.BootromEnabled = true;
            if (std::filesystem::exists(system / "cgb_boot.bin", ec))
                c->core.CgbBootRom = (system / "cgb_boot.bin").string(), c->core.BootromEnabled = true;
        }
    }
    const auto* bytes = static_cast<const uint8_t*>(game->data);
    const bool archive = game->size >= 4 && bytes[0] == 'P' && bytes[1] == 'K';
    std::string messages;
    auto cart = loadromdata(bytes, game->size, archive, messages, &c->cart);
    if (!cart) {
        for (auto& ch : messages)
            if (ch == '\r' || ch == '\n') ch = ' ';
        logline(RETRO_LOG_ERROR, "the game cannot be loaded: " + messages);
        return false;
    }
    if (!messages.empty()) logline(RETRO_LOG_WARN, messages);
    cart->init();
    c->sound.highquality = true;
    c->sound.pagesahead = 0;
    c->group = new tsoundoutputgroup;
    c->capture = new tcapture;
    c->group->add(c->capture);
    c->group->samplerate = double(samplerate);
    c->group->bytespersample = 2;
    c->group->channels = 2;
    c->group->pagesize = int(samplerate / 60);
    c->group->pagecount = 4;
    c->gb.settings = c->core;
    c->gb.attachcart(std::move(cart));
    c->gb.attachsound(&c->sound);
    c->gb.attachsgb(&c->picture.sgb);
    c->gb.attachrenderer(&c->picture.draw);
    c->gb.poweron();
    c->picture.afterpoweron(c->gb);
    c->sound.output = c->group;
    try {
        c->sound.setup();
    } catch (const std::exception& e) {
        logline(RETRO_LOG_ERROR, std::string("sound: ") + e.what());
        return false;
    }
    c->md5.takeasloaded(c->gb.cart());
    c->romname = game->path ? std::filesystem::path(game->path).filename().string() : std::string("game.gb");
    c->cheats = std::make_unique<tcheatlist>(c->gb);
    setgeometry(*c);
    if (auto* mbc = dynamic_cast<tcartmbcbase*>(c->gb.cart())) {
        std::vector<uint8_t> extra;
        c->directsave = mbc->getsavextra(extra) == 0 && extra.empty();
    }
    fillsave(*c);
    // States have one size for the whole run, as rewinding and run-ahead need: a state now, with
    // room for what a state can grow by while the game runs (the SGB's transfers, the clock).
    c->statesize = savestatebytes(c->gb, c->md5, c->romname).size() + 65536;
    environ_cb(RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE, &c->rumble);
    static const retro_input_descriptor inputs[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "A"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"},
        {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Tilt X (MBC7)"},
        {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, "Tilt Y (MBC7)"},
        {0, 0, 0, 0, nullptr},
    };
    environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(inputs));
    core = std::move(c);
    setmemorymaps(*core);
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game() { core.reset(); }

RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

RETRO_API void retro_run() {
    if (!core) return;
    tcore& c = *core;
    bool updated = false;
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) applyoptions(c);
    if (!c.saveapplied) {
        takesave(c);
        c.saveapplied = true;
    }
    poll_cb();
    // The console's button bits: right, left, up, down, A, B, select, start.
    static const unsigned ids[8] = {RETRO_DEVICE_ID_JOYPAD_RIGHT,  RETRO_DEVICE_ID_JOYPAD_LEFT,
                                    RETRO_DEVICE_ID_JOYPAD_UP,     RETRO_DEVICE_ID_JOYPAD_DOWN,
                                    RETRO_DEVICE_ID_JOYPAD_A,      RETRO_DEVICE_ID_JOYPAD_B,
                                    RETRO_DEVICE_ID_JOYPAD_SELECT, RETRO_DEVICE_ID_JOYPAD_START};
    for (int b = 0; b < 8; ++b) c.gb.setkey(0, b, input_cb(0, RETRO_DEVICE_JOYPAD, 0, ids[b]) != 0);
    // A tilt-sensor cartridge reads the left stick: 0 to 511 across each axis, 255 level.
    if (tcart* cart = c.gb.cart()) {
        const int x =
            input_cb(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X);
        const int y =
            input_cb(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y);
        cart->settilt(255 + x * 256 / 32768, 255 + y * 256 / 32768);
    }
    c.gb.runframe();
    // The rumble cartridge's motor, as the pad's strong motor.
    if (auto* r = dynamic_cast<tcartmbc5rumble*>(c.gb.cart()); r && c.rumble.set_rumble_state)
        c.rumble.set_rumble_state(0, RETRO_RUMBLE_STRONG, r->motor ? 0xFFFF : 0);
    c.cheats->applyramcodes();
    c.picture.draw.present();
    // The SGB's border came or went: the front end is told the new size.
    const bool wasbordered = c.bordered;
    setgeometry(c);
    if (c.bordered != wasbordered && environ_cb) {
        retro_game_geometry g{unsigned(c.width), unsigned(c.height), 256, 224,
                              float(c.width) / float(c.height)};
        environ_cb(RETRO_ENVIRONMENT_SET_GEOMETRY, &g);
    }
    convertpicture(c);
    video_cb(c.frame.data(), unsigned(c.width), unsigned(c.height), size_t(c.width) * (c.xrgb ? 4 : 2));
    c.sound.finish();
    std::vector<int16_t>& s = c.capture->buffer;
    for (size_t at = 0; at + 1 < s.size();) {
        const size_t frames = std::min<size_t>((s.size() - at) / 2, 2048);
        at += 2 * audiobatch_cb(&s[at], frames);
        if (frames == 0) break;
    }
    s.clear();
    if (!c.directsave) fillsave(c);
}

RETRO_API size_t retro_serialize_size() { return core ? core->statesize : 0; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    if (!core) return false;
    std::vector<uint8_t> s = savestatebytes(core->gb, core->md5, core->romname);
    if (s.size() + 4 > size) {
        logline(RETRO_LOG_ERROR, "the state is larger than the size given for it");
        return false;
    }
    // The state's own length first: the rest of the fixed size is padding.
    const uint32_t n = uint32_t(s.size());
    std::memcpy(data, &n, 4);
    std::memcpy(static_cast<uint8_t*>(data) + 4, s.data(), s.size());
    std::memset(static_cast<uint8_t*>(data) + 4 + s.size(), 0, size - 4 - s.size());
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!core || size < 4) return false;
    uint32_t n = 0;
    std::memcpy(&n, data, 4);
    if (n > size - 4) {
        logline(RETRO_LOG_ERROR, "the state is damaged (its length is past its end)");
        return false;
    }
    const auto* b = static_cast<const uint8_t*>(data) + 4;
    try {
        const tloadresult r = loadstatebytes(std::vector<uint8_t>(b, b + n), core->gb, core->md5,
                                             core->romname, true, load_normal);
        if (r.result == 2 || r.result == 3) {
            logline(RETRO_LOG_ERROR, "the state cannot be loaded: " + r.text);
            return false;
        }
    } catch (const std::exception& e) {
        logline(RETRO_LOG_ERROR, std::string("the state cannot be loaded: ") + e.what());
        return false;
    }
    return true;
}

RETRO_API void retro_cheat_reset() {
    if (core) core->cheats->removeall();
}

RETRO_API void retro_cheat_set(unsigned, bool enabled, const char* code) {
    if (!core || !code) return;
    // Several codes may come in one text, joined by "+".
    std::string all(code);
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find('+', at), all.size());
        const std::string one = all.substr(at, end - at);
        at = end + 1;
        const auto decoded = decodecode(one);
        if (!decoded) {
            logline(RETRO_LOG_WARN, "not a Game Genie or GameShark code: " + one);
            continue;
        }
        tcheat c;
        static_cast<tcheatcode&>(c) = *decoded;
        c.enabled = enabled;
        if (const std::string why = core->cheats->add(c); !why.empty())
            logline(RETRO_LOG_WARN, one + ": " + why);
    }
}

RETRO_API void* retro_get_memory_data(unsigned id) {
    if (!core) return nullptr;
    switch (id) {
        case RETRO_MEMORY_SAVE_RAM:
            if (core->directsave) {
                auto* mbc = dynamic_cast<tcartmbcbase*>(core->gb.cart());
                return mbc && core->ramlength ? mbc->ram() : nullptr;
            }
            return core->savebuffer.empty() ? nullptr : core->savebuffer.data();
        // The clock's block, which the battery RAM's buffer holds after the RAM (as the ".sav" does).
        case RETRO_MEMORY_RTC:
            return core->savebuffer.size() > core->ramlength ? core->savebuffer.data() + core->ramlength
                                                             : nullptr;
        case RETRO_MEMORY_SYSTEM_RAM: return core->gb.wram();
        case RETRO_MEMORY_VIDEO_RAM: return core->gb.vram();
        default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!core) return 0;
    switch (id) {
        case RETRO_MEMORY_SAVE_RAM: return core->directsave ? core->ramlength : core->savebuffer.size();
        case RETRO_MEMORY_RTC:
            return core->savebuffer.size() - std::min(core->ramlength, core->savebuffer.size());
        // The colour console's eight work RAM banks and two video RAM banks.
        case RETRO_MEMORY_SYSTEM_RAM: return core->gb.model.gbchw ? 0x8000 : 0x2000;
        case RETRO_MEMORY_VIDEO_RAM: return core->gb.model.gbchw ? 0x4000 : 0x2000;
        default: return 0;
    }
}

} // extern "C"
