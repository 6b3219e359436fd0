#include "driver/input.h"
#include "core/gb.h"
#include "driver/timebase.h"

namespace yub {

const std::array<const char*, inputfunctioncount> inputfunctionnames = {"right",
                                                                        "left",
                                                                        "up",
                                                                        "down",
                                                                        "A",
                                                                        "B",
                                                                        "select",
                                                                        "start",
                                                                        "rapid A",
                                                                        "rapid B",
                                                                        "fast forward",
                                                                        "quick load",
                                                                        "quick save",
                                                                        "reset GB",
                                                                        "toggle cheats",
                                                                        "pause",
                                                                        "save screenshot",
                                                                        "exit"};

tkeytables defaultkeytables() {
    tkeytables t;
    for (auto& pad : t.keys) pad.fill(-1);
    t.joysticknum.fill(0);
    auto& p1 = t.keys[0];
    p1[fn_right] = vk_right;
    p1[fn_left] = vk_left;
    p1[fn_up] = vk_up;
    p1[fn_down] = vk_down;
    p1[fn_a] = 'S';
    p1[fn_b] = 'A';
    p1[fn_select] = vk_shift;
    p1[fn_start] = vk_return;
    // Keys a laptop has: fast forward held on Tab, the screenshot on F12; reset is also the
    // window's Ctrl+R.
    p1[fn_fastforward] = vk_tab;
    p1[fn_screenshot] = vk_f12;
    p1[fn_quickload] = vk_f4;
    p1[fn_quicksave] = vk_f2;
    p1[fn_reset] = vk_multiply;
    p1[fn_togglecheats] = vk_subtract;
    p1[fn_pause] = vk_escape;
    t.joysticknum[0] = anycontroller;
    auto pad = [&](int function, int32_t input) { p1[size_t(inputfunctioncount + function)] = input; };
    pad(fn_right, ci_hatright);
    pad(fn_left, ci_hatleft);
    pad(fn_up, ci_hatup);
    pad(fn_down, ci_hatdown);
    // Where the console has them: A right of B.
    pad(fn_a, ci_east);
    pad(fn_b, ci_south);
    pad(fn_select, ci_back);
    pad(fn_start, ci_start);
    pad(fn_fastforward, ci_rightshoulder);
    pad(fn_pause, ci_guide);
    for (int j = 0; j < 8; ++j) t.keys[1][size_t(j)] = '1' + j;
    return t;
}

std::string controllerinputname(int32_t n) {
    static const char* const axes[8] = {"stick left",   "stick right",   "stick up",   "stick down",
                                        "stick 2 left", "stick 2 right", "stick 2 up", "stick 2 down"};
    static const char* const hats[4] = {"hat up", "hat right", "hat down", "hat left"};
    if (n < 0 || n >= controllerinputcount) return {};
    if (n < 8) return axes[n];
    if (n < 40) return "button " + std::to_string(n - 7);
    if (n < 44) return hats[n - 40];
    // U and V are the triggers: they rest at the centre and pull high.
    static const char* const triggers[4] = {"axis U low", "left trigger", "axis V low", "right trigger"};
    return triggers[n - 44];
}

int tjoywinkb::state(int n) {
    if (n < 8 || n > 255 || !query_) return 0;
    if (focusrestriction && !focusrestriction()) return 0;
    return query_(n) ? 1 : 0;
}

// ---- game controllers ----

bool hatpressed(uint32_t hat, int direction) {
    if (hat == 0xFFFF) return false;
    int32_t d = int32_t(hat) - direction * 9000;
    d %= 36000;
    if (d > 18000) d -= 36000;
    if (d < -18000) d += 36000;
    return (d < 0 ? -d : d) < 6000;
}

uint32_t hatangle(bool up, bool right, bool down, bool left) {
    // Opposite switches cancel, as on a real pad where both cannot be closed at once.
    const int x = int(right) - int(left), y = int(up) - int(down);
    static const uint32_t angles[3][3] = {{22500, 27000, 31500}, {18000, 0xFFFF, 0}, {13500, 9000, 4500}};
    return angles[x + 1][y + 1];
}

bool controllerinput(const tjoyreading& r, int n) {
    // An axis half counts as pressed well away from the centre: below 0x4400 or above 0xBBFF.
    auto low = [&](int a) { return r.axes[size_t(a)] < 0x4400; };
    auto high = [&](int a) { return r.axes[size_t(a)] > 0xBBFF; };
    if (n < 0 || n >= controllerinputcount) return false;
    if (n < 8) return n & 1 ? high(n >> 1) : low(n >> 1);
    if (n < 40) {
        const int b = n - 8;
        return b < r.numbuttons && (r.buttons >> b & 1);
    }
    if (n < 44) return hatpressed(r.hat, n - 40);
    const int a = 4 + ((n - 44) >> 1); // U, V
    return n & 1 ? high(a) : low(a);
}

void tjoycontroller::poll() {
    if (!present_) return;
    const long double t = clock_.now();
    // A controller that nobody touches is read a few times a second only; reading some devices
    // takes long enough to cost frames.
    if (throttled_ && reads_ > 0 && t - lastread_ < shared_.interval) return;
    lastread_ = t;
    tjoyreading r;
    if (!readdevice(r)) {
        present_ = false;
        return;
    }
    ++reads_;
    if (!first_ && throttled_ && !(r == reading_)) {
        throttled_ = false;
        shared_.interval = 0.1;
    }
    first_ = false;
    reading_ = r;
}

bool tjoycontroller::axes(uint32_t& x, uint32_t& y) {
    if (!present_) return false;
    x = reading_.axes[0];
    y = reading_.axes[1];
    return true;
}

// ---- joypads ----

void tinput::poll(tgb& machine, tinputactions& actions, bool focused) {
    replug();
    for (int p = 0; p < joypadcount; ++p) {
        const auto& keys = tables.keys[size_t(p)];
        uint32_t m = 0;
        if (keyboard) {
            keyboard->poll();
            // Chords with Shift, Ctrl or Alt are the window's shortcuts, never emulator commands;
            // the console buttons still work with them held (select is on Shift by default).
            const bool modifier =
                keyboard->state(vk_shift) || keyboard->state(vk_control) || keyboard->state(vk_menu);
            for (int j = 0; j < inputfunctioncount; ++j)
                if (keys[size_t(j)] >= 0 && keyboard->state(keys[size_t(j)]) && (!modifier || j < 8))
                    m |= 1u << j;
        }
        if (auto& c = controllers[size_t(p)]) {
            c->poll();
            if (focused || !joyfocus)
                for (int j = 0; j < inputfunctioncount; ++j) {
                    const int32_t n = keys[size_t(inputfunctioncount + j)];
                    if (n >= 0 && c->state(n)) m |= 1u << j;
                }
        }
        m |= held[size_t(p)];
        const uint32_t old = mask[size_t(p)];
        mask[size_t(p)] = m;
        const uint32_t changed = m ^ old;
        if (!changed) continue;
        actions.noteinputchange();
        for (int j = 0; j < inputfunctioncount; ++j) {
            if (!(changed >> j & 1)) continue;
            const bool pressed = m >> j & 1;
            if (j < 8)
                machine.keyevent(p, j, pressed);
            else if (j == fn_fastforward)
                actions.setfastforward(pressed);
            else if (j > fn_fastforward && pressed)
                actions.inputcommand(j);
            else if ((j == fn_rapida || j == fn_rapidb) && !pressed)
                machine.setkey(p, j - fn_rapida + fn_a, m >> (j - fn_rapida + fn_a) & 1);
        }
    }
}

void tinput::rapidfire(tgb& machine) {
    for (int p = 0; p < joypadcount; ++p) {
        const int32_t c = rapidstep[size_t(p)]++;
        const uint32_t m = mask[size_t(p)];
        if (!(m & (3u << fn_rapida))) {
            rapidstep[size_t(p)] = -1;
            continue;
        }
        // The first step presses, then every frame flips: the game sees a new press every other
        // frame, as fast as a program polling once per frame can notice.
        const bool on = c & 1;
        if (m >> fn_rapida & 1) machine.setkey(p, fn_a, on);
        if (m >> fn_rapidb & 1) machine.setkey(p, fn_b, on);
    }
}

void tinput::createcontrollers(const tjoyfactory& factory, tclock& clock) {
    factory_ = factory;
    clock_ = &clock;
    lastreplug_ = clock.now();
    for (int p = 0; p < joypadcount; ++p) {
        controllers[size_t(p)].reset();
        const int32_t num = tables.joysticknum[size_t(p)];
        // The factory takes -1 for "the first controller connected".
        const int32_t n = num == anycontroller ? -1 : num - 1;
        if ((num == anycontroller || n >= 0) && factory) controllers[size_t(p)] = factory(n, throttle, clock);
    }
}

void tinput::replug() {
    if (!factory_ || !clock_) return;
    const long double t = clock_->now();
    if (t - lastreplug_ < 1.0L) return;
    lastreplug_ = t;
    for (int p = 0; p < joypadcount; ++p) {
        const int32_t num = tables.joysticknum[size_t(p)];
        if (num == 0) continue;
        auto& c = controllers[size_t(p)];
        const auto* ctl = dynamic_cast<const tjoycontroller*>(c.get());
        if (c && (!ctl || ctl->present())) continue;
        c = factory_(num == anycontroller ? -1 : num - 1, throttle, *clock_);
    }
}

bool tinput::controlleraxes(int n, uint32_t& x, uint32_t& y) {
    for (int p = 0; p < joypadcount; ++p)
        if ((tables.joysticknum[size_t(p)] == n ||
             (n == 1 && tables.joysticknum[size_t(p)] == anycontroller)) &&
            controllers[size_t(p)])
            return controllers[size_t(p)]->axes(x, y);
    return false;
}

void tinput::releaseall(tgb& machine) {
    for (int p = 0; p < joypadcount; ++p) {
        for (int b = 0; b < 8; ++b) machine.setkey(p, b, false);
        mask[size_t(p)] &= ~0xFFu;
    }
}

} // namespace yub
