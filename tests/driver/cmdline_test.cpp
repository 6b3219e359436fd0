// The driver's command line: ROM, movie options and the options it passes on.
#include "driver/cmdline.h"
#include <gtest/gtest.h>

using namespace yub;

namespace {

TEST(CommandLine, RomMovieAndPassedOptions) {
    const auto c = parsedrivercommandline({"-setting", "Speed=2", "-demoplay", "run.dmo", "-demoofs", "-30",
                                           "-listen", "-connect", "host:1", "game.gb"});
    EXPECT_EQ(c.rom, "game.gb");
    EXPECT_EQ(c.demoplay, "run.dmo");
    EXPECT_EQ(c.demoofs, -30);
    EXPECT_TRUE(c.movie());
    using p = std::pair<std::string, std::string>;
    EXPECT_EQ(c.passed, (std::vector<p>{{"-setting", "Speed=2"}, {"-listen", ""}, {"-connect", "host:1"}}));
    EXPECT_EQ(parsedrivercommandline({"-rom", "-odd.gb"}).rom, "-odd.gb");
    EXPECT_EQ(parsedrivercommandline({"-demoofs", "x"}).demoofs, 0);
    EXPECT_EQ(parsedrivercommandline({"-demoofs", "99999999999"}).demoofs, INT32_MAX);
    EXPECT_FALSE(parsedrivercommandline({}).movie());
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
