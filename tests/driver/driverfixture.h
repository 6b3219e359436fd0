// A clock that only moves when told to and a window that is always there: the main loop's pacing
// run in simulated time, frame by frame, without a display.
#pragma once
#include "driver/mainloop.h"
#include "driver/timebase.h"
#include "driver/windowif.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace yubtest {

struct fakeclock : yub::tclock {
    long double t = 1000.0L;
    int sleeps = 0;
    long double now() override { return t; }
    long double counter() override { return t; }
    void sleepms(int ms) override {
        ++sleeps;
        t += ms / 1000.0L;
    }
};

struct fakewindow : yub::tmainwindowif {
    bool minimised = false, focused = true;
    double refresh = 0;
    int messages = 0;
    std::string lastcaption;
    std::vector<std::pair<std::string, std::string>> boxes; // text, caption
    int boxanswer = yub::id_ok;
    std::function<void()> onmessages;

    void processmessages() override {
        ++messages;
        if (onmessages) onmessages();
    }
    int32_t clientwidth() override { return minimised ? 0 : 160; }
    int32_t clientheight() override { return minimised ? 0 : 144; }
    bool iconic() override { return minimised; }
    bool active() override { return focused; }
    void setcaption(const std::string& c) override { lastcaption = c; }
    int messagebox(const std::string& text, const std::string& caption, int) override {
        boxes.emplace_back(text, caption);
        return boxanswer;
    }
    double refreshrate() override { return refresh; }
    std::vector<std::string> romdialogs, recentstates;
    std::string romdialoganswer; // what the open-ROM dialog returns
    std::string openromdialog(const std::string& title) override {
        romdialogs.push_back(title);
        return romdialoganswer;
    }
    void addrecentstate(const std::string& path) override { recentstates.push_back(path); }
    int settingssaved = 0;
    void settingschanged() override { ++settingssaved; }
    // The mouse over the picture, as fractions of its size; none: the window cannot tell.
    std::optional<std::pair<double, double>> pointer;
    bool pointerpos(double& x, double& y) override {
        if (!pointer) return false;
        std::tie(x, y) = *pointer;
        return true;
    }
};

// A 32 KiB ROM whose program waits in a JR $ loop with the LCD on: a machine that keeps up with
// any host, so the fake clock alone decides how long a frame takes.
inline void loadidlerom(yub::tmainloop& loop) {
    std::vector<char> image(0x8000, 0);
    image[0x100] = 0x18; // JR $
    image[0x101] = char(0xFE);
    const char title[] = "IDLE";
    std::copy(title, title + 4, image.begin() + 0x134);
    const auto file =
        std::filesystem::temp_directory_path() / ("yub-idle-" + std::to_string(::getpid()) + ".gb");
    std::ofstream(file, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    auto s = loop.settings;
    loop.settings.cart.LoadRomWarnings = loop.settings.cart.LoadRomErrors = false; // no logo, no checksums
    loop.loadrom(file.string(), true);
    loop.settings.cart.LoadRomWarnings = s.cart.LoadRomWarnings;
    loop.settings.cart.LoadRomErrors = s.cart.LoadRomErrors;
    std::filesystem::remove(file);
}

// A main loop on the fake clock with the sound going into the untimed null output.
struct fakedriver {
    fakeclock clock;
    fakewindow window;
    yub::tmainloop loop{window, clock};
    explicit fakedriver(bool idlerom = true) {
        loop.settings.SoundOut = "null";
        loop.settings.SoundNoTimed = true;
        if (idlerom) loadidlerom(loop);
    }
    // Runs frames, calling perframe after each with the frame's number (from 0), until it returns
    // false or the count is reached. costs sets the host time each frame takes.
    void run(int frames, long double cost, const std::function<bool(int)>& perframe = {}) {
        int n = 0;
        loop.hooks.frameend = [&] {
            clock.t += cost;
            const bool more = !perframe || perframe(n);
            if (++n >= frames || !more) loop.stop();
        };
        loop.run();
        loop.hooks.frameend = {};
    }
    // Runs frames like a user's session that goes on afterwards: the ROM stays loaded.
    void runon(int frames, const std::function<void(int)>& perframe = {}) {
        int n = 0;
        loop.hooks.frameend = [&] {
            clock.t += 0.002L;
            if (perframe) perframe(n);
            if (++n >= frames) loop.stoprequested = true;
        };
        loop.run();
        loop.hooks.frameend = {};
    }
};

} // namespace yubtest
