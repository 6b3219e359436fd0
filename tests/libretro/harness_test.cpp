// The libretro core loaded as any front end loads it (dlopen and the retro_ functions), each API
// point checked: the picture and the sound of a frame, the joypad, the battery RAM across a
// restart, states (same frames after a load, damaged ones refused), cheats, the core options, the
// memory maps, and a ROM the loader refuses.
#include "app/romassembler.h"
#include "cart/cartfixture.h"
#include "testdata.h"
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libretro.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The front end's side.
struct tfrontend {
    bool xrgb = true; // the front end takes 0RGB8888 (else RGB565 only)
    std::map<std::string, std::string> variables;
    bool variableschanged = false;
    std::vector<std::string> optionkeys, logs;
    std::vector<uint8_t> picture;
    unsigned width = 0, height = 0;
    size_t pitch = 0;
    std::vector<int16_t> sound;
    uint16_t buttons = 0;                        // RETRO_DEVICE_ID_JOYPAD_* bits
    int16_t stickx = 0;                          // the left analog stick's X
    std::vector<uint16_t> rumble;                // the strong motor's strengths as the core set them
    std::string systemdir;                       // the front end's system folder (boot ROMs); empty: none
    std::vector<std::pair<size_t, size_t>> maps; // start, length
    bool geometrychanged = false;
};
tfrontend* fe = nullptr;

void logger(retro_log_level, const char* format, ...) {
    char text[1024];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof text, format, a);
    va_end(a);
    fe->logs.push_back(text);
}

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = logger;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
            const auto f = *static_cast<retro_pixel_format*>(data);
            return fe->xrgb ? f == RETRO_PIXEL_FORMAT_XRGB8888 : f == RETRO_PIXEL_FORMAT_RGB565;
        }
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *static_cast<unsigned*>(data) = 2; return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
            const auto* o = static_cast<const retro_core_options_v2*>(data);
            for (auto* d = o->definitions; d->key; ++d) fe->optionkeys.push_back(d->key);
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            const auto it = fe->variables.find(v->key);
            v->value = it == fe->variables.end() ? nullptr : it->second.c_str();
            return it != fe->variables.end();
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = fe->variableschanged;
            fe->variableschanged = false;
            return true;
        case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
            const auto* m = static_cast<const retro_memory_map*>(data);
            fe->maps.clear();
            for (unsigned i = 0; i < m->num_descriptors; ++i)
                fe->maps.emplace_back(m->descriptors[i].start, m->descriptors[i].len);
            return true;
        }
        case RETRO_ENVIRONMENT_SET_GEOMETRY: fe->geometrychanged = true; return true;
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
            if (fe->systemdir.empty()) return false;
            *static_cast<const char**>(data) = fe->systemdir.c_str();
            return true;
        case RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE:
            static_cast<retro_rumble_interface*>(data)->set_rumble_state =
                [](unsigned port, retro_rumble_effect e, uint16_t strength) {
                    if (port == 0 && e == RETRO_RUMBLE_STRONG) fe->rumble.push_back(strength);
                    return true;
                };
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: return true;
        default: return false;
    }
}

void video(const void* data, unsigned w, unsigned h, size_t pitch) {
    fe->width = w, fe->height = h, fe->pitch = pitch;
    const auto* b = static_cast<const uint8_t*>(data);
    fe->picture.assign(b, b + pitch * h);
}
void sample(int16_t, int16_t) {}
size_t samples(const int16_t* data, size_t frames) {
    fe->sound.insert(fe->sound.end(), data, data + 2 * frames);
    return frames;
}
void poll() {}
int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (port == 0 && device == RETRO_DEVICE_ANALOG && index == RETRO_DEVICE_INDEX_ANALOG_LEFT &&
        id == RETRO_DEVICE_ID_ANALOG_X)
        return fe->stickx;
    return port == 0 && device == RETRO_DEVICE_JOYPAD && (fe->buttons >> id & 1);
}

// The core's functions, from the module.
struct tcoreapi {
    void* module = nullptr;
    template <class F> F get(const char* name) { return reinterpret_cast<F>(dlsym(module, name)); }
    decltype(&retro_set_environment) setenvironment;
    decltype(&retro_init) init;
    decltype(&retro_deinit) deinit;
    decltype(&retro_load_game) load;
    decltype(&retro_unload_game) unload;
    decltype(&retro_run) run;
    decltype(&retro_get_system_av_info) avinfo;
    decltype(&retro_get_system_info) info;
    decltype(&retro_serialize_size) serializesize;
    decltype(&retro_serialize) serialize;
    decltype(&retro_unserialize) unserialize;
    decltype(&retro_cheat_set) cheatset;
    decltype(&retro_get_memory_data) memorydata;
    decltype(&retro_get_memory_size) memorysize;
    tcoreapi() {
        module = dlopen(YUB_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        setenvironment = get<decltype(setenvironment)>("retro_set_environment");
        init = get<decltype(init)>("retro_init");
        deinit = get<decltype(deinit)>("retro_deinit");
        load = get<decltype(load)>("retro_load_game");
        unload = get<decltype(unload)>("retro_unload_game");
        run = get<decltype(run)>("retro_run");
        avinfo = get<decltype(avinfo)>("retro_get_system_av_info");
        info = get<decltype(info)>("retro_get_system_info");
        serializesize = get<decltype(serializesize)>("retro_serialize_size");
        serialize = get<decltype(serialize)>("retro_serialize");
        unserialize = get<decltype(unserialize)>("retro_unserialize");
        cheatset = get<decltype(cheatset)>("retro_cheat_set");
        memorydata = get<decltype(memorydata)>("retro_get_memory_data");
        memorysize = get<decltype(memorysize)>("retro_get_memory_size");
        get<decltype(&retro_set_video_refresh)>("retro_set_video_refresh")(video);
        get<decltype(&retro_set_audio_sample)>("retro_set_audio_sample")(sample);
        get<decltype(&retro_set_audio_sample_batch)>("retro_set_audio_sample_batch")(samples);
        get<decltype(&retro_set_input_poll)>("retro_set_input_poll")(poll);
        get<decltype(&retro_set_input_state)>("retro_set_input_state")(input);
    }
};

tcoreapi& api() {
    static tcoreapi a;
    return a;
}

// A battery cartridge whose program counts its starts in RAM (A000), keeps A001 at 5A, and copies
// the joypad's buttons to C100 every frame.
std::vector<uint8_t> counter() {
    auto image = yub::assemblerom(R"(title "COUNT"
cartridge 03
org 100
    nop
    jp 150
org 150
    ld a,0a
    ld (0000),a
    ld a,(a000)
    inc a
    ld (a000),a
    ld a,5a
    ld (a001),a
loop:
    ld a,10
    ldh (00),a
    ldh a,(00)
    ld (c100),a
    jr loop
)");
    image[0x149] = 0x02; // 8 KiB of RAM
    carttest::fixchecksums(image);
    return image;
}

class core : public testing::Test {
  protected:
    void SetUp() override {
        fe = &front;
        ASSERT_TRUE(api().module) << dlerror();
        api().setenvironment(environment);
        api().init();
    }
    void TearDown() override {
        api().unload();
        api().deinit();
        fe = nullptr;
    }
    bool load(const std::vector<uint8_t>& image) {
        rom = image;
        retro_game_info g{"game.gb", rom.data(), rom.size(), nullptr};
        return api().load(&g);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) api().run();
    }
    uint32_t pixel(unsigned x, unsigned y) const {
        uint32_t v;
        std::memcpy(&v, &front.picture[y * front.pitch + 4 * x], 4);
        return v & 0xFFFFFF;
    }
    tfrontend front;
    std::vector<uint8_t> rom;
};

TEST_F(core, APictureAndTheSoundOfEachFrameAtTheMachinesRates) {
    retro_system_info info;
    api().info(&info);
    EXPECT_STREQ(info.library_name, "yub");
    EXPECT_NE(std::string(info.valid_extensions).find("gbc"), std::string::npos);
    for (const char* key :
         {"yub_system", "yub_sgb_border", "yub_dmg_colours", "yub_waitloop", "yub_sprite_limit"})
        EXPECT_NE(std::find(front.optionkeys.begin(), front.optionkeys.end(), key), front.optionkeys.end())
            << key;
    const auto acid = yubtest::testromsdir() / "roms/dmg-acid2/dmg-acid2.gb";
    if (!std::filesystem::exists(acid)) GTEST_SKIP() << "test ROM not found: " << acid;
    std::ifstream in(acid, std::ios::binary);
    ASSERT_TRUE(load(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})));
    retro_system_av_info av;
    api().avinfo(&av);
    EXPECT_EQ(av.geometry.base_width, 160u);
    EXPECT_EQ(av.geometry.base_height, 144u);
    EXPECT_NEAR(av.timing.fps, 59.7275, 1e-3);
    frames(60);
    front.sound.clear();
    frames(120);
    EXPECT_EQ(front.width, 160u);
    EXPECT_EQ(front.height, 144u);
    EXPECT_NE(pixel(80, 72), pixel(0, 0)) << "the face, not a blank screen";
    EXPECT_NEAR(double(front.sound.size()) / 2 / 120, av.timing.sample_rate / av.timing.fps, 1)
        << "the sound of each frame, at the rate the core gave";
    // Work RAM, high RAM and video RAM where the console has them (no cartridge RAM in this one).
    const std::vector<std::pair<size_t, size_t>> maps = {{0xC000, 0x2000}, {0xFF80, 0x7F}, {0x8000, 0x2000}};
    EXPECT_EQ(front.maps, maps);
}

TEST_F(core, TheBatteryRamGoesToTheFrontEndAndBackAcrossARestart) {
    ASSERT_TRUE(load(counter()));
    frames(5);
    ASSERT_EQ(api().memorysize(RETRO_MEMORY_SAVE_RAM), 0x2000u);
    auto* ram = static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SAVE_RAM));
    EXPECT_EQ(ram[0], 1) << "the first start";
    EXPECT_EQ(ram[1], 0x5A);
    const std::vector<uint8_t> saved(ram, ram + 0x2000);
    api().unload();
    // The front end writes the file it kept into the buffer after the load, before the first frame.
    ASSERT_TRUE(load(counter()));
    std::memcpy(api().memorydata(RETRO_MEMORY_SAVE_RAM), saved.data(), saved.size());
    frames(5);
    ram = static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SAVE_RAM));
    EXPECT_EQ(ram[0], 2) << "the count went on from the saved RAM";
}

// A clock cartridge: the battery RAM holds the clock's block after the RAM, as the ".sav" file
// does, and the RTC memory is that block.
TEST_F(core, AClockCartridgesBatteryRamCarriesItsClock) {
    auto image = counter();
    image[0x147] = 0x10; // MBC3 with clock, RAM and battery
    carttest::fixchecksums(image);
    ASSERT_TRUE(load(image));
    frames(2);
    const size_t save = api().memorysize(RETRO_MEMORY_SAVE_RAM), rtc = api().memorysize(RETRO_MEMORY_RTC);
    EXPECT_GT(rtc, 0u);
    EXPECT_EQ(save, 0x2000u + rtc);
    EXPECT_EQ(static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_RTC)),
              static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SAVE_RAM)) + 0x2000);
    api().unload();
    ASSERT_TRUE(load(counter()));
    EXPECT_EQ(api().memorysize(RETRO_MEMORY_RTC), 0u) << "no clock, no block";
    EXPECT_EQ(api().memorydata(RETRO_MEMORY_RTC), nullptr);
}

TEST_F(core, AStateGivesTheSameFramesAfterAndADamagedOneIsRefused) {
    ASSERT_TRUE(load(counter()));
    frames(10);
    const size_t size = api().serializesize();
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(api().serialize(state.data(), size));
    auto run = [&] {
        front.sound.clear();
        std::vector<uint8_t> all;
        for (int i = 0; i < 20; ++i) {
            front.buttons = i >= 5 && i < 12 ? 1 << RETRO_DEVICE_ID_JOYPAD_A : 0;
            api().run();
            all.insert(all.end(), front.picture.begin(), front.picture.end());
        }
        all.insert(all.end(), reinterpret_cast<uint8_t*>(front.sound.data()),
                   reinterpret_cast<uint8_t*>(front.sound.data() + front.sound.size()));
        all.push_back(static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SYSTEM_RAM))[0x100]);
        return all;
    };
    const auto first = run();
    ASSERT_TRUE(api().unserialize(state.data(), size)) << (front.logs.empty() ? "" : front.logs.back());
    EXPECT_EQ(run(), first) << "pictures, sound and RAM again";
    EXPECT_EQ(api().serializesize(), size) << "one size for the whole run";
    std::vector<uint8_t> damaged = state;
    for (size_t i = 100; i < 400; ++i) damaged[i] ^= 0x5A;
    EXPECT_FALSE(api().unserialize(damaged.data(), size));
    EXPECT_FALSE(api().unserialize(state.data(), 3)) << "too short";
    EXPECT_FALSE(front.logs.empty());
    frames(2); // the game goes on
    EXPECT_EQ(front.width, 160u);
}

TEST_F(core, ACheatAndTheSystemOptionTakeEffect) {
    ASSERT_TRUE(load(counter()));
    // The cartridge's RAM is mapped too, at its place.
    EXPECT_NE(std::find(front.maps.begin(), front.maps.end(), std::pair<size_t, size_t>{0xA000, 0x2000}),
              front.maps.end());
    api().cheatset(0, true, "0177A0C1"); // GameShark: C1A0 holds 77
    frames(3);
    EXPECT_EQ(static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SYSTEM_RAM))[0x1A0], 0x77);
    EXPECT_EQ(api().memorysize(RETRO_MEMORY_SYSTEM_RAM), 0x2000u) << "the monochrome console";
    api().unload();
    front.variables["yub_system"] = "gbc";
    ASSERT_TRUE(load(counter()));
    frames(1);
    EXPECT_EQ(api().memorysize(RETRO_MEMORY_SYSTEM_RAM), 0x8000u) << "the colour console's eight banks";
}

// A front end without 0RGB8888 gets RGB565; a Super Game Boy program's border makes the picture
// 256 x 224, and the options can take the border away.
TEST_F(core, PixelFormatsAndTheSuperGameBoysBorder) {
    std::ifstream in(SGB_PALETTES_ROM, std::ios::binary);
    const std::vector<uint8_t> sgb(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(sgb.empty());
    front.xrgb = false;
    ASSERT_TRUE(load(sgb));
    frames(60);
    EXPECT_EQ(front.width, 256u);
    EXPECT_EQ(front.height, 224u);
    EXPECT_EQ(front.pitch, 256u * 2) << "two bytes a pixel";
    retro_system_av_info av;
    api().avinfo(&av);
    EXPECT_EQ(av.geometry.base_width, 256u);
    // The game's two halves, green and blue (palettes 0 and 1 colour 1), in 5-6-5 bits.
    uint16_t left, right;
    std::memcpy(&left, &front.picture[100 * front.pitch + 2 * 60], 2);
    std::memcpy(&right, &front.picture[100 * front.pitch + 2 * 200], 2);
    EXPECT_EQ(left, 0x07E0);
    EXPECT_EQ(right, 0x001F);
    api().unload();
    front.variables["yub_sgb_border"] = "disabled";
    front.xrgb = true;
    ASSERT_TRUE(load(sgb));
    frames(60);
    EXPECT_EQ(front.width, 160u);
}

// A rumble cartridge's motor reaches the pad's strong motor; a tilt cartridge reads the left stick.
TEST_F(core, TheRumbleMotorAndTheTiltSensor) {
    auto rumbler = yub::assemblerom(R"(title "RUMBLE"
cartridge 1c
org 100
    nop
    jp 150
org 150
    ld a,08
    ld (4000),a
loop:
    jr loop
)");
    carttest::fixchecksums(rumbler);
    ASSERT_TRUE(load(rumbler));
    frames(3);
    ASSERT_FALSE(front.rumble.empty());
    EXPECT_EQ(front.rumble.back(), 0xFFFF) << "the motor runs";
    api().unload();
    // The sensor's X, copied to C100 (low) and C101 (high) every time round.
    auto tilt = yub::assemblerom(R"(title "TILT"
cartridge 22
org 100
    nop
    jp 150
org 150
    ld a,0a
    ld (0000),a
    ld a,40
    ld (4000),a
loop:
    ld a,(a020)
    ld (c100),a
    ld a,(a030)
    ld (c101),a
    jr loop
)");
    carttest::fixchecksums(tilt);
    ASSERT_TRUE(load(tilt));
    auto sensorx = [&] {
        frames(2);
        const auto* ram = static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SYSTEM_RAM));
        return ram[0x100] | ram[0x101] << 8;
    };
    front.stickx = 0;
    const int level = sensorx();
    front.stickx = 32767;
    const int right = sensorx();
    front.stickx = -32768;
    const int left = sensorx();
    EXPECT_EQ(level, 0x800) << "level";
    EXPECT_LT(right, level) << "tilted one way";
    EXPECT_GT(left, level) << "and the other";
}

// With the option on, the boot ROM in the front end's system folder runs before the game: a boot
// program of ours marks work RAM (C000-C001) and hands over at 0100.
TEST_F(core, TheBootRomFromTheSystemFolderRunsWhenTheOptionSaysSo) {
    const auto dir = std::filesystem::temp_directory_path() / ("yub-system-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> boot(256, 0x00);
    const uint8_t code[] = {0x3E, 0x42, 0xEA, 0x00, 0xC0, 0x3E, 0xA5, 0xEA, 0x01, 0xC0, 0x3E, 0x01};
    std::copy(std::begin(code), std::end(code), boot.begin());
    boot[0xFE] = 0xE0, boot[0xFF] = 0x50; // LDH (50),A: the boot ROM goes, PC is 0100
    std::ofstream(dir / "dmg_boot.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(boot.data()), 256);
    front.systemdir = dir.string();
    auto marked = [&] {
        const auto* ram = static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SYSTEM_RAM));
        return ram[0] == 0x42 && ram[1] == 0xA5;
    };
    front.variables["yub_system"] = "dmg";
    ASSERT_TRUE(load(counter()));
    frames(3);
    EXPECT_FALSE(marked()) << "off by default";
    api().unload();
    front.variables["yub_bootrom"] = "enabled";
    ASSERT_TRUE(load(counter()));
    frames(3);
    EXPECT_TRUE(marked());
    EXPECT_EQ(static_cast<uint8_t*>(api().memorydata(RETRO_MEMORY_SAVE_RAM))[1], 0x5A) << "and the game ran";
    std::filesystem::remove_all(dir);
}

TEST_F(core, ARomTheLoaderRefusesFailsTheLoadWithItsMessage) {
    EXPECT_FALSE(load(std::vector<uint8_t>(0x40, 0)));
    ASSERT_FALSE(front.logs.empty());
    EXPECT_NE(front.logs.back().find("the game cannot be loaded: "), std::string::npos) << front.logs.back();
}

} // namespace
