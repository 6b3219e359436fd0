// The settings record, its table and "yub.ini": defaults, reading by type, the keys outside the
// table, version upgrades, the accuracy mode, and a file that reads back and writes again unchanged,
// also where the locale writes numbers with a decimal comma.
#include "commalocale.h"
#include "settings/settingscmdline.h"
#include "settings/settingsfile.h"
#include "settings/settingstable.h"
#include "tempdir.h"
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace yub;

namespace {

std::string readtext(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The record after reading a file of these lines (LF or CR LF).
tsettings fromlines(const std::string& lines, tsettingsread* result = nullptr) {
    tsettings s;
    tsettingsread r = readsettingstext(s, lines);
    if (result) *result = r;
    return s;
}

std::string linesof(const std::string& text, const std::string& key) {
    const std::string k = "\r\n" + key + "=";
    const size_t at = ("\r\n" + text).find(k);
    if (at == std::string::npos) return "(missing)";
    const size_t start = at + k.size() - 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

TEST(SettingsTable, HoldsEveryNameOnceInFileOrder) {
    const auto entries = settingentries();
    ASSERT_EQ(entries.size(), 166u);
    std::set<std::string> upper;
    for (const auto& e : entries) {
        ASSERT_NE(e.name, nullptr);
        std::string u = e.name;
        for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(upper.insert(u).second) << e.name << " twice";
    }
    EXPECT_STREQ(entries.front().name, "Version");
    EXPECT_STREQ(entries[4].name, "Samplerate");
    EXPECT_STREQ(entries[5].name, "8Bits");
    EXPECT_STREQ(entries[157].name, "MBC7Joystick");
    EXPECT_STREQ(entries[158].name, "OnScreenMessages");
    EXPECT_STREQ(entries[159].name, "IntegerScale");
    EXPECT_STREQ(entries[160].name, "RecordFormat");
    EXPECT_STREQ(entries.back().name, "RewindButton");
}

TEST(SettingsTable, FirstStartFileHasTheDefaults) {
    const std::string text = settingsfiletext(tsettings{});
    struct row {
        const char* key;
        const char* value;
    };
    for (const row& r : std::initializer_list<row>{{"Version", "151"},
                                                   {"WaveOut", "1"},
                                                   {"Samplerate", "44100"},
                                                   {"8Bits", "0"},
                                                   {"RecordPrefix", "yub"},
                                                   {"Gamma", "2"},
                                                   {"ColorSaturation", "0.85"},
                                                   {"JoySleepMargin", "0.007"},
                                                   {"Speed", "1"},
                                                   {"UndelayedSpeed", "10"},
                                                   {"SoundBufSize", "57"},
                                                   {"Doubler", "off"},
                                                   {"DDrawBB", "1"},
                                                   {"DDrawFSWidth", "640"},
                                                   {"DDrawFSHz", ""},
                                                   {"ReflectorColor", ""},
                                                   {"Pitch", "0"},
                                                   {"JoyKbFocus", "1"},
                                                   {"JoyOpposite", "0"},
                                                   {"DisasmSyntax", "no$gmb"},
                                                   {"DebugBrkColor", "255"},
                                                   {"LinkListenAddr", "8765"},
                                                   {"LinkConnectAddr", "127.0.0.1"},
                                                   {"SystemMode", "3"},
                                                   {"EmulateSramD", "1"},
                                                   {"LoadRomWarnings", "1"},
                                                   {"MBC7Joystick", "0"},
                                                   {"JoystickNum0", "-1"}, // the first pad connected
                                                   {"Color0", "D0F8E0"},
                                                   {"Color4", "D0F8E0"},
                                                   {"Recent9", ""}}) {
        EXPECT_EQ(linesof(text, r.key), r.value) << r.key;
    }
    // Joypad 1: cursor keys, S, A, Shift, Enter (virtual-key codes, one byte each).
    EXPECT_EQ(linesof(text, "Joypad0").substr(0, 16), "272526285341100D");
    EXPECT_EQ(text.find("ColorScheme="), std::string::npos);
    EXPECT_EQ(text.find('\n') - 1, text.find('\r')) << "lines end in CR LF";
}

TEST(SettingsFile, AFirstStartFileReadsBackAndWritesAgainByteForByte) {
    yubtest::ttempdir dir;
    const auto file = dir.path / "sub" / "yub.ini";
    tsettings s;
    const tsettingsread first = readsettingsfile(s, file);
    EXPECT_FALSE(first.found);
    EXPECT_TRUE(first.writeatstart);
    ASSERT_TRUE(writesettingsfile(file, s)) << "the missing folder is made";
    const std::string written = readtext(file);

    tsettings again;
    const tsettingsread second = readsettingsfile(again, file);
    EXPECT_TRUE(second.found);
    EXPECT_FALSE(second.writeatstart);
    EXPECT_TRUE(second.warnings.empty());
    ASSERT_TRUE(writesettingsfile(file, again));
    EXPECT_EQ(readtext(file), written);
}

TEST(SettingsFile, NumbersAreWrittenAndReadWithAPointUnderADecimalCommaLocale) {
    yubtest::tcommalocale locale;
    NEED_COMMA_LOCALE(locale);
    const std::string plain = settingsfiletext(tsettings{});
    yubtest::tcommalocalescope scope(locale);
    ASSERT_TRUE(scope.active);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    ASSERT_STREQ(probe, "0,50") << "the locale has no decimal comma";

    EXPECT_EQ(settingsfiletext(tsettings{}), plain);
    tsettings s = fromlines("Gamma=2.2\r\nColorSaturation=0.9\r\nSpeed=1.5\r\n");
    EXPECT_DOUBLE_EQ(s.Gamma, 2.2);
    EXPECT_DOUBLE_EQ(s.ColorSaturation, 0.9);
    EXPECT_DOUBLE_EQ(s.Speed, 1.5);
    EXPECT_EQ(linesof(settingsfiletext(s), "Gamma"), "2.2");
}

TEST(SettingsFile, ValuesAreReadByType) {
    struct row {
        const char* line;
        const char* key;
        const char* expect; // the value as written back
    };
    for (const row& r : std::initializer_list<row>{
             {"PDMode=1\nemulatesramd=0", "EmulateSramD", "0"},   // any letter case
             {"PDMode=1\nEmulateSramD=yes", "EmulateSramD", "0"}, // only "1" is true
             {"PDMode=1\nEmulateSramD=1", "EmulateSramD", "1"},
             {"Volume=50", "Volume", "50"},
             {"Volume= 50 ", "Volume", "50"},
             {"Volume=abc", "Volume", "90"},  // unreadable: the old value stays
             {"Volume=400", "Volume", "100"}, // limited to 0..100
             {"Volume=-3", "Volume", "0"},
             {"MaxSkip=99999999999", "MaxSkip", "3"}, // beyond 32 bits: unreadable
             {"Gamma=1.8", "Gamma", "1.8"},
             {"Gamma=1,8", "Gamma", "1.8"}, // a hand-edited file with a decimal comma
             {"Gamma=x", "Gamma", "2"},     // unreadable: ignored
             {"Gamma=nan", "Gamma", "2"},
             {"Samplerate=22050", "Samplerate", "22050"},
             {"JoySleepMargin=0.123456789", "JoySleepMargin", "0.12345679"},
             {"Speed=0", "Speed", "1"}, // not above 0
             {"Speed=-2", "Speed", "1"},
             {"RomDir=/home/user/roms", "RomDir", "/home/user/roms"},
             {"RomDir=a=b", "RomDir", "a=b"}, // split at the first "="
             {"Doubler=2", "Doubler", "scanlines100"},
             {"Doubler=0", "Doubler", "off"},
             {"Doubler=hq2x", "Doubler", "hq2x"},
             {"no equals sign", "Version", "151"},
         }) {
        SCOPED_TRACE(r.line);
        const tsettings s = fromlines(r.line);
        EXPECT_EQ(settingtext(s, *findsetting(r.key)), r.expect);
    }
}

// Values far outside what a setting can mean are refused with the key named, in the file and on the
// command line alike, and the setting keeps its value (written back as such).
TEST(SettingsFile, ValuesOutOfRangeAreRefusedWithTheKeyNamed) {
    struct row {
        const char* line;
        const char* key;
        const char* expect;
        const char* warning;
    };
    for (const row& r : std::initializer_list<row>{
             {"Speed=1e308", "Speed", "1", "line 1, Speed: \"1e308\" is out of range (0 to 1000)"},
             {"SoundBufSize=-1", "SoundBufSize", "57",
              "line 1, SoundBufSize: \"-1\" is out of range (1 to 1000)"},
             {"SoundPages=100000", "SoundPages", "4",
              "line 1, SoundPages: \"100000\" is out of range (2 to 64)"},
             {"Gamma=0", "Gamma", "2", "line 1, Gamma: \"0\" is out of range (0.1 to 10)"},
             {"SystemMode=9", "SystemMode", "3", "line 1, SystemMode: \"9\" is out of range (0 to 7)"},
             {"Doubler=999", "Doubler", "off", "Doubler: no filter is called \"999\"; the filter is off"},
             {"UndelayedSpeed=1000", "UndelayedSpeed", "1000", nullptr}, // the bound itself is taken
         }) {
        SCOPED_TRACE(r.line);
        tsettingsread result;
        const tsettings s = fromlines(r.line, &result);
        EXPECT_EQ(settingtext(s, *findsetting(r.key)), r.expect);
        if (!r.warning) {
            EXPECT_TRUE(result.warnings.empty());
            continue;
        }
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0].rfind(r.warning, 0), 0u) << result.warnings[0];
    }
    tsettings stored;
    const auto problems = applysettingarguments(stored, {"Speed=1e308", "SoundBufSize=-1"});
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("-setting Speed: \"1e308\" is out of range", 0), 0u) << problems[0];
    EXPECT_EQ(stored.Speed, 1.0);
    EXPECT_EQ(stored.SoundBufSize, 57);
}

// A file of binary bytes, or of another program, is no settings file: it is moved aside to
// "yub.ini.bak" (so nothing of it is lost), said once, and the defaults are written in its place.
TEST(SettingsFile, AFileThatHoldsNoSettingsIsKeptAsBackupAndSaid) {
    yubtest::ttempdir d;
    const std::filesystem::path file = d.path / "yub.ini";
    std::vector<uint8_t> binary(1 << 20);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t(i * 7 + (i >> 9));
    for (const auto& bytes : {binary, std::vector<uint8_t>{'[', 'x', ']', '\n', 'a', '=', '1', '\n'}}) {
        d.file("yub.ini", bytes);
        tsettings s;
        const tsettingsread r = readsettingsfile(s, file);
        EXPECT_TRUE(r.notsettings);
        EXPECT_TRUE(r.writeatstart);
        EXPECT_FALSE(r.unreadable);
        EXPECT_EQ(s.Volume, 90);
        EXPECT_FALSE(std::filesystem::exists(file));
        std::ifstream kept(d.path / "yub.ini.bak", std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(kept), {}), bytes);
        EXPECT_EQ(startupwarningtext(file, r, {}),
                  file.string() + " is not a settings file; it was kept as \"" + file.string() +
                      ".bak\" and the settings are the defaults");
    }
    // An empty file and a file with one setting are settings files.
    for (const char* text : {"", "\r\n", "volume=5\r\n"}) {
        d.file("yub.ini", std::vector<uint8_t>(text, text + std::strlen(text)));
        tsettings s;
        EXPECT_FALSE(readsettingsfile(s, file).notsettings) << text;
    }
}

TEST(SettingsFile, AnOverlongTextIsReportedAndTheRestOfTheFileIsRead) {
    tsettingsread r;
    const tsettings s = fromlines("RomDir=" + std::string(256, 'x') +
                                      "\r\nVolume=12\r\nSaveRamDir=" + std::string(255, 'y') + "\r\n",
                                  &r);
    EXPECT_EQ(s.RomDir, "");
    EXPECT_EQ(s.Volume, 12);
    EXPECT_EQ(s.cart.SaveRamDir.size(), 255u);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "line 1, RomDir: static setting length out of range");
}

TEST(SettingsFile, OlderVersionsAreUpgraded) {
    struct row {
        const char* lines;
        int32_t soundbufsize;
        bool writeatstart;
    };
    for (const row& r : std::initializer_list<row>{
             {"Version=140\nSoundBufSize=50", 57, true},
             {"Version=120\nSoundBufSize=42", 57, true}, // 42 -> 50 -> 57
             {"Version=150\nSoundBufSize=60", 57, true},
             {"Version=151\nSoundBufSize=60", 60, false},
             {"SoundBufSize=50", 57, true}, // no version: the oldest
         }) {
        SCOPED_TRACE(r.lines);
        tsettingsread result;
        const tsettings s = fromlines(r.lines, &result);
        EXPECT_EQ(s.SoundBufSize, r.soundbufsize);
        EXPECT_EQ(s.Version, 151);
        EXPECT_EQ(result.writeatstart, r.writeatstart);
    }
    const tsettings old = fromlines("Version=120\nSQWave=0\nCpuMeter=0\nVSync=3\nRegClick=0\nfastSGB=1");
    EXPECT_TRUE(old.SQWave);
    EXPECT_TRUE(old.CpuMeter);
    EXPECT_EQ(old.VSync, 0);
    EXPECT_TRUE(old.RegClick);
    EXPECT_FALSE(old.fastSGB);
    const tsettings current = fromlines("Version=151\nSQWave=0\nCpuMeter=0\nVSync=3\nRegClick=0\nfastSGB=1");
    EXPECT_FALSE(current.SQWave);
    EXPECT_EQ(current.VSync, 3);
    EXPECT_TRUE(current.fastSGB);
}

TEST(SettingsFile, TheRealityModeForcesTheAccuracySettings) {
    const std::string lines = "EmulateSramD=0\nPDCartMode=1\nGBCpalPD=1\nSpriteLimit=0\nEmulateHaltBug=0\n"
                              "EmulateInaccVRAM=0\nUninitedWRAM=2\nJoyRandom=0\n";
    const tsettings reality = fromlines(lines + "PDMode=0");
    EXPECT_TRUE(reality.cart.EmulateSramD);
    EXPECT_FALSE(reality.cart.PDCartMode);
    EXPECT_FALSE(reality.core.GBCpalPD);
    EXPECT_TRUE(reality.SpriteLimit);
    EXPECT_TRUE(reality.core.EmulateHaltBug);
    EXPECT_TRUE(reality.core.EmulateInaccVRAM);
    EXPECT_EQ(reality.core.UninitedWRAM, 0);
    EXPECT_EQ(reality.cart.UninitedWRAM, 0) << "the cartridges read the same value";
    EXPECT_TRUE(reality.core.JoyRandom);

    const tsettings troubleshoot = fromlines(lines + "PDMode=1");
    EXPECT_FALSE(troubleshoot.cart.EmulateSramD);
    EXPECT_TRUE(troubleshoot.cart.PDCartMode);
    EXPECT_FALSE(troubleshoot.core.EmulateHaltBug);
    EXPECT_EQ(troubleshoot.core.UninitedWRAM, 2);
    EXPECT_EQ(troubleshoot.cart.UninitedWRAM, 2);
}

TEST(SettingsFile, KeysOutsideTheTable) {
    const tsettings s = fromlines("Color2=FF0000\nColor5=00FF00\n"
                                  "Joypad1=01FF0zXX\n" // entry 0 = 1, entry 1 unassigned, 2 and 3 unreadable
                                  "JOYSTICKBTN3=0A\nJoystickNum2=3\nJoystickNum1=x\n"
                                  "Joypad77=05\n" // "77" AND 3 = pad 1
                                  "Recent3=/roms/a.gb\nRecent10=/roms/b.gb\n"
                                  "ColorScheme=one\nColorScheme=two\n");
    for (size_t n : {2u, 6u, 10u, 14u}) EXPECT_EQ(s.colors[n], 0xFF0000u) << n;
    EXPECT_EQ(s.colors[5], 0x00FF00u);
    EXPECT_NE(s.colors[1], 0x00FF00u);
    const tkeytables defaults = defaultkeytables();
    EXPECT_EQ(s.keys.keys[1][0], 5);
    EXPECT_EQ(s.keys.keys[1][1], -1);
    EXPECT_EQ(s.keys.keys[1][2], defaults.keys[1][2]);
    EXPECT_EQ(s.keys.keys[1][3], defaults.keys[1][3]);
    EXPECT_EQ(s.keys.keys[3][18], 10);
    EXPECT_EQ(s.keys.joysticknum[2], 3);
    EXPECT_EQ(s.keys.joysticknum[1], 0);
    EXPECT_EQ(s.recent[3], "/roms/a.gb");
    for (size_t n : {0u, 1u, 9u}) EXPECT_EQ(s.recent[n], "");
    EXPECT_EQ(s.colorschemes, (std::vector<std::string>{"one", "two"}));

    const std::string text = settingsfiletext(s);
    EXPECT_EQ(linesof(text, "Joypad1").substr(0, 8),
              "05FF" + linesof(settingsfiletext(tsettings{}), "Joypad1").substr(4, 4));
    EXPECT_EQ(linesof(text, "Color6"), "FF0000");
    EXPECT_EQ(linesof(text, "Recent3"), "/roms/a.gb");
    EXPECT_NE(text.find("\r\nColorScheme=one\r\nColorScheme=two\r\n"), std::string::npos);
}

TEST(SettingsRecord, SetByNameTakesTheTablesNamesOnly) {
    tsettings s;
    EXPECT_EQ(setsetting(s, "systemmode", "1"), tsetresult::set);
    EXPECT_EQ(s.core.SystemMode, 1);
    EXPECT_EQ(s.cart.SystemMode, 1) << "the cartridge's copy follows";
    EXPECT_EQ(setsetting(s, "WRAMinitvalue", "FF"), tsetresult::set);
    EXPECT_EQ(s.cart.WRAMinitvalue, "FF");
    EXPECT_EQ(setsetting(s, "Joypad0", "00"), tsetresult::unknown);
    EXPECT_EQ(setsetting(s, "Color0", "000000"), tsetresult::unknown);
    EXPECT_EQ(setsetting(s, "NoSuchSetting", "1"), tsetresult::unknown);
    EXPECT_EQ(setsetting(s, "SoundBufSize", "lots"), tsetresult::badvalue);
    EXPECT_EQ(s.SoundBufSize, 57);
    EXPECT_THROW(setsetting(s, "RomDir", "a\r\nVolume=0"), tsettingerror);
    EXPECT_EQ(s.RomDir, "");
    EXPECT_THROW(setsetting(s, "RomDir", std::string(256, 'a')), tsettingerror);
}

TEST(SettingsFile, AFileThatIsThereButCannotBeReadIsLeftAlone) {
    yubtest::ttempdir dir;
    std::filesystem::create_directory(dir.path / "yub.ini");
    tsettings s;
    s.Volume = 5;
    const tsettingsread r = readsettingsfile(s, dir.path / "yub.ini");
    EXPECT_TRUE(r.unreadable);
    EXPECT_FALSE(r.writeatstart);
    EXPECT_EQ(s.Volume, 90) << "the defaults";
    EXPECT_EQ(startupwarningtext(dir.path / "yub.ini", r, {"-setting: unknown setting \"X\""}),
              (dir.path / "yub.ini").string() +
                  " cannot be read; the settings are the defaults and the file is left as it is\n"
                  "-setting: unknown setting \"X\"");
}

TEST(SettingsFile, AFileThatCannotBeWrittenIsReported) {
    yubtest::ttempdir dir;
    const auto blocker = dir.file("notafolder", {1, 2, 3});
    EXPECT_FALSE(writesettingsfile(blocker / "yub.ini", tsettings{}));
    std::filesystem::create_directory(dir.path / "yub.ini");
    EXPECT_FALSE(writesettingsfile(dir.path / "yub.ini", tsettings{}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "yub.ini"));
}

} // namespace

namespace {

TEST(SettingsCommandLine, SettingsGoToTheStoredRecordAndProblemsAreNamed) {
    tsettings s;
    const auto cmd = parsedrivercommandline(
        {"-setting", "LoadRomWarnings=0", "-setting", "volume=20", "-setting", "Volume=x", "-setting",
         "Color0=000000", "-setting", "Nope=1", "-setting", "RomDir=" + std::string(300, 'r'), "game.gb"});
    const auto problems = applysettingarguments(s, cmd.settings);
    EXPECT_FALSE(s.cart.LoadRomWarnings);
    EXPECT_EQ(s.Volume, 20);
    EXPECT_EQ(s.colors, tsettings{}.colors) << "colours are no table setting";
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "-setting Volume: unreadable number \"x\", the setting keeps its value",
                            "-setting: unknown setting \"Color0\"",
                            "-setting: unknown setting \"Nope\"",
                            "-setting RomDir: static setting length out of range",
                        }));
}

TEST(SettingsCommandLine, LinkAddressesAndTheSameMachineRuleOfLinkedMovies) {
    tsettings s;
    s.LinkConnectAddr = "10.0.0.2:8765";
    const auto plain = linkstart(parsedrivercommandline({"-listen", "-connect"}), s);
    EXPECT_TRUE(plain.listen && plain.connect);
    EXPECT_EQ(plain.listenaddress, "8765");
    EXPECT_EQ(plain.connectaddress, "10.0.0.2:8765");
    EXPECT_FALSE(plain.connectafterrom);
    const auto given = linkstart(parsedrivercommandline({"-connect", "[::1]:9000", "game.gb"}), s);
    EXPECT_EQ(given.connectaddress, "[::1]:9000");
    EXPECT_TRUE(given.connectafterrom);

    const std::string message = "for linked demo recording/playback, must run on the same machine";
    struct row {
        std::vector<std::string> args;
        bool refused;
    };
    for (const row& r : std::initializer_list<row>{
             {{"-connect", "192.168.1.5:8765", "-demoplay", "m.dmo"}, true},
             {{"-connect", "-demorec", "m.dmo"}, true}, // the setting's address, another host
             {{"-connect", "localhost:8765", "-demoplay", "m.dmo"}, false},
             {{"-connect", "127.0.0.1", "-demoplay", "m.dmo"}, false},
             {{"-connect", "::1", "-demoplay", "m.dmo"}, false},
             {{"-connect", "[::1]:8765", "-demoplay", "m.dmo"}, false},
             {{"-connect", "192.168.1.5:8765"}, false}, // no movie
             {{"-listen", "-demoplay", "m.dmo"}, false},
         }) {
        SCOPED_TRACE(r.args[1]);
        EXPECT_EQ(linkedmovieproblem(parsedrivercommandline(r.args), s), r.refused ? message : "");
    }
}

} // namespace
