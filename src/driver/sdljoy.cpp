#include "driver/sdljoy.h"
#include <SDL.h>
#include <algorithm>

namespace yub {

namespace {

constexpr uint32_t subsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;

// Holds the SDL joystick subsystems for as long as it lives (SDL counts the references).
struct tsdlsubsystem {
    bool ok = init();
    // SDL would otherwise turn SIGINT and SIGTERM into quit events nobody reads: the program
    // could then not be interrupted or terminated.
    static bool init() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        return SDL_InitSubSystem(subsystems) == 0;
    }
    ~tsdlsubsystem() {
        if (ok) SDL_QuitSubSystem(subsystems);
    }
};

uint32_t axisvalue(int16_t v) { return uint32_t(int32_t(v) + 32768); }

class tjoysdl : public tjoycontroller {
  public:
    tjoysdl(int n, tjoythrottle& shared, tclock& clock) : tjoycontroller(shared, clock) {
        if (sdl.ok && n == -1) {
            // Whichever is connected first: a pad SDL knows the layout of before any other device.
            SDL_JoystickUpdate(); // brings the device list up to date (hot-plugging)
            const int count = SDL_NumJoysticks();
            for (int i = 0; i < count && n < 0; ++i)
                if (SDL_IsGameController(i)) n = i;
            if (n < 0 && count > 0) n = 0;
        }
        if (!sdl.ok || n < 0 || n >= SDL_NumJoysticks()) {
            markabsent();
            return;
        }
        // Pads SDL knows get the standard layout, so the same physical button has the same
        // number whatever the driver reports; others are read raw.
        if (SDL_IsGameController(n)) gc = SDL_GameControllerOpen(n);
        if (!gc) joy = SDL_JoystickOpen(n);
        if (!gc && !joy) markabsent();
    }
    ~tjoysdl() override {
        if (gc) SDL_GameControllerClose(gc);
        if (joy) SDL_JoystickClose(joy);
    }

  protected:
    bool readdevice(tjoyreading& r) override {
        if (gc) {
            SDL_GameControllerUpdate();
            if (!SDL_GameControllerGetAttached(gc)) return false;
            readcontroller(r);
            return true;
        }
        if (!joy) return false;
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(joy)) return false;
        readjoystick(r);
        return true;
    }

  private:
    void readcontroller(tjoyreading& r) {
        static const SDL_GameControllerAxis sticks[4] = {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                                         SDL_CONTROLLER_AXIS_RIGHTX,
                                                         SDL_CONTROLLER_AXIS_RIGHTY};
        for (size_t a = 0; a < 4; ++a) r.axes[a] = axisvalue(SDL_GameControllerGetAxis(gc, sticks[a]));
        // Triggers rest at 0 and pull to 32767: centred at rest, "high" when pulled, so a trigger
        // at rest never reads as a held "low" input.
        r.axes[4] =
            32767 +
            uint32_t(std::max<int16_t>(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 0));
        r.axes[5] =
            32767 +
            uint32_t(std::max<int16_t>(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 0));
        int n = 0;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && n < 32; ++b) {
            if (b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
                continue; // the hat
            if (SDL_GameControllerGetButton(gc, SDL_GameControllerButton(b))) r.buttons |= 1u << n;
            ++n;
        }
        r.numbuttons = n;
        auto pressed = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(gc, b) != 0; };
        // The left stick steers as the D-pad does, so one binding of the hat serves both; the axes
        // still give the stick itself (a tilt sensor reads them).
        auto pushed = [&](size_t axis, bool high) {
            return high ? r.axes[axis] > 0xBBFF : r.axes[axis] < 0x4400;
        };
        r.hat = hatangle(pressed(SDL_CONTROLLER_BUTTON_DPAD_UP) || pushed(1, false),
                         pressed(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || pushed(0, true),
                         pressed(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || pushed(1, true),
                         pressed(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || pushed(0, false));
    }

    void readjoystick(tjoyreading& r) {
        const int axes = std::min(SDL_JoystickNumAxes(joy), 6);
        for (int a = 0; a < axes; ++a) r.axes[size_t(a)] = axisvalue(SDL_JoystickGetAxis(joy, a));
        r.numbuttons = std::clamp(SDL_JoystickNumButtons(joy), 0, 32);
        for (int b = 0; b < r.numbuttons; ++b)
            if (SDL_JoystickGetButton(joy, b)) r.buttons |= 1u << b;
        if (SDL_JoystickNumHats(joy) > 0) {
            const uint8_t h = SDL_JoystickGetHat(joy, 0);
            r.hat = hatangle(h & SDL_HAT_UP, h & SDL_HAT_RIGHT, h & SDL_HAT_DOWN, h & SDL_HAT_LEFT);
        }
    }

    tsdlsubsystem sdl;
    SDL_GameController* gc = nullptr;
    SDL_Joystick* joy = nullptr;
};

} // namespace

tjoyfactory sdljoyfactory() {
    return [](int n, tjoythrottle& shared, tclock& clock) -> std::unique_ptr<tjoybase> {
        return std::make_unique<tjoysdl>(n, shared, clock);
    };
}

int sdljoycount() {
    tsdlsubsystem sdl;
    if (!sdl.ok) return 0;
    SDL_JoystickUpdate(); // plugged in or out since the last look
    return std::max(SDL_NumJoysticks(), 0);
}

std::vector<std::string> sdljoynames() {
    tsdlsubsystem sdl;
    std::vector<std::string> names;
    for (int n = 0, count = sdljoycount(); n < count; ++n) {
        std::string name = sdljoyname(n);
        names.push_back(name.empty() ? "game controller" : name);
    }
    return names;
}

std::string sdljoyname(int n) {
    tsdlsubsystem sdl;
    const char* name = sdl.ok ? SDL_JoystickNameForIndex(n) : nullptr;
    return name ? name : std::string();
}

} // namespace yub
