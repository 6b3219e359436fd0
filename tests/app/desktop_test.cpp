// The desktop program as a process: started on a game, ended by a signal as a logout or a terminal's
// Ctrl-C would end it, it closes as its close button would (writing the battery file), instead of
// dying on the spot.
#include "batteryfixture.h"
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

pid_t startdesktop(const fs::path& rom, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
        ::execl(YUB_DESKTOP, YUB_DESKTOP, rom.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

TEST(Desktop, ASignalEndsTheProgramWithTheBatteryFileWritten) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        yubtest::ttempdir dir;
        const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
        const fs::path sav = dir.path / "game.sav";
        const pid_t pid = startdesktop(rom, dir.path / "stderr");
        ASSERT_GT(pid, 0);
        // The game runs once its battery file appears (written a moment after the game's write to
        // its RAM); the signal must then end the program normally, with the file in place.
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::seconds(30);
        while (!fs::exists(sav) && clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::vector<uint8_t> ram = yubtest::readbytes(sav);
        ASSERT_EQ(ram.size(), 0x2000u);
        EXPECT_EQ(ram[1], uint8_t(ram[0] + 1)) << "the program's write is not in the file";
    }
}

} // namespace
