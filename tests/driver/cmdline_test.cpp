// The command line: ROM or state file, movie options, "-setting" texts and the link options.
#include "driver/cmdline.h"
#include <filesystem>
#include <gtest/gtest.h>

using namespace yub;

namespace {

TEST(CommandLine, RomMovieSettingsAndLink) {
    const auto c =
        parsedrivercommandline({"-setting", "Speed=2", "-setting", "-demoplay", "run.dmo", "-demoofs", "-30",
                                "-setting", "novalue", "-listen", "-connect", "host:1", "game.gb"});
    EXPECT_EQ(c.rom, (std::filesystem::current_path() / "game.gb").string()) << "made absolute";
    EXPECT_EQ(c.state, "");
    EXPECT_EQ(c.demoplay, "run.dmo");
    EXPECT_EQ(c.demoofs, -30);
    EXPECT_TRUE(c.movie());
    EXPECT_EQ(c.settings, (std::vector<std::string>{"Speed=2"})) << "text without = sets nothing";
    EXPECT_EQ(c.listen, std::optional<std::string>(""));
    EXPECT_EQ(c.connect, std::optional<std::string>("host:1"));
    EXPECT_EQ(parsedrivercommandline({"-patch", "hack.bps", "game.gb"}).patch,
              (std::filesystem::current_path() / "hack.bps").string());
    EXPECT_EQ(parsedrivercommandline({"-rom", "-odd.gb"}).rom,
              (std::filesystem::current_path() / "-odd.gb").string());
    EXPECT_EQ(parsedrivercommandline({"/roms/../roms/a.gb"}).rom, "/roms/a.gb");
    EXPECT_EQ(parsedrivercommandline({"-demoofs", "x"}).demoofs, 0);
    EXPECT_EQ(parsedrivercommandline({"-demoofs", "99999999999"}).demoofs, INT32_MAX);
    EXPECT_FALSE(parsedrivercommandline({}).movie());
    EXPECT_FALSE(parsedrivercommandline({}).listen.has_value());
}

TEST(CommandLine, AStateFileIsTakenInsteadOfARom) {
    const auto c = parsedrivercommandline({"/roms/game.gb", "/roms/game.SN3"});
    EXPECT_EQ(c.state, "/roms/game.SN3");
    EXPECT_EQ(c.rom, "");
    EXPECT_EQ(parsedrivercommandline({"/roms/game.sn0", "/roms/other.gb"}).state, "");
}

// One file is loaded: the last one named; the ones before it are kept to tell the user.
TEST(CommandLine, FilesBeforeTheLastAreNamedAsIgnored) {
    struct row {
        std::vector<std::string> args;
        std::string rom, state;
        std::vector<std::string> ignored;
    };
    const row rows[] = {
        {{"/r/a.gb"}, "/r/a.gb", "", {}},
        {{"/r/a.gb", "/r/b.gb"}, "/r/b.gb", "", {"/r/a.gb"}},
        {{"-rom", "/r/a.gb", "/r/b.gb", "/r/c.gb"}, "/r/c.gb", "", {"/r/a.gb", "/r/b.gb"}},
        {{"/r/a.gb", "/r/a.sn1"}, "", "/r/a.sn1", {"/r/a.gb"}},
        {{"/r/a.sn1", "-rom", "/r/b.gb"}, "/r/b.gb", "", {"/r/a.sn1"}},
    };
    for (const row& r : rows) {
        const auto c = parsedrivercommandline(r.args);
        EXPECT_EQ(c.rom, r.rom) << r.args.back();
        EXPECT_EQ(c.state, r.state) << r.args.back();
        EXPECT_EQ(c.ignored, r.ignored) << r.args.back();
    }
}

TEST(CommandLine, StateFileNamesAreRecognised) {
    for (const char* name : {"a.sn0", "a.sn9", "A.SN5"}) EXPECT_TRUE(isstatefile(name)) << name;
    for (const char* name : {"a.sna", "a.sn", "a.sn10", "sn0", "a.gb"})
        EXPECT_FALSE(isstatefile(name)) << name;
}

TEST(CommandLine, BadArgumentsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-demorec"}, "-demorec: missing file name"},
        {{"game.gb", "-rom"}, "-rom: missing file name"},
        {{"-demoofs"}, "-demoofs: missing number of frames"},
        {{"-frobnicate"}, "unknown option -frobnicate"},
        {{"-demorec", "a", "-demoplay", "b"}, "-demorec and -demoplay: a movie is either recorded or played"},
    };
    for (const auto& k : cases) {
        try {
            parsedrivercommandline(k.args);
            ADD_FAILURE() << k.message;
        } catch (const tcommandlineerror& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
    }
}

} // namespace
