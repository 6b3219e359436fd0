// Keyboard and controller input turned into joypad buttons and commands: the modifier rule, rapid
// fire, focus, the controller's axes, hat and polling rate.
#include "cart/specialfixture.h"
#include "core/gb.h"
#include "driver/input.h"
#include "driverfixture.h"
#include <gtest/gtest.h>
#include <set>

using namespace yub;
using namespace yubtest;

namespace {

struct recordedactions : tinputactions {
    bool fast = false;
    std::vector<int> commands;
    int changes = 0;
    void setfastforward(bool held) override { fast = held; }
    void inputcommand(int function) override { commands.push_back(function); }
    void noteinputchange() override { ++changes; }
};

// A machine (its joypad state is what the buttons reach) and the four joypads with the default
// key tables on the event keyboard.
struct joypads : ::testing::Test {
    tgb gb;
    tjoywinkbevents kb;
    tinput input;
    recordedactions actions;
    joypads() { input.keyboard = &kb; }
    void poll(bool focused = true) { input.poll(gb, actions, focused); }
    bool button(int pad, int b) const { return gb.joypad.keystate[size_t(pad)] >> b & 1; }
};

TEST_F(joypads, ModifiersBlockCommandsButNotButtons) {
    kb.keydown(vk_control);
    kb.keydown(vk_f2); // quick save
    poll();
    EXPECT_TRUE(actions.commands.empty());
    kb.keyup(vk_control);
    kb.keyup(vk_f2);
    poll();

    kb.keydown(vk_shift); // also select on joypad 1
    kb.keydown('S');      // A
    poll();
    EXPECT_TRUE(button(0, fn_a));
    EXPECT_TRUE(button(0, fn_select));
    kb.keyup(vk_shift);
    kb.keydown(vk_f2);
    poll();
    EXPECT_EQ(actions.commands, std::vector<int>{fn_quicksave});
}

TEST_F(joypads, CommandsActOnPressOnlyAndFastForwardFollowsTheKey) {
    kb.keydown(vk_escape);
    kb.keydown(vk_tab); // fast forward: a key a laptop has
    poll();
    poll();
    EXPECT_EQ(actions.commands, std::vector<int>{fn_pause});
    EXPECT_TRUE(actions.fast);
    kb.keyup(vk_escape);
    kb.keyup(vk_tab);
    poll();
    EXPECT_EQ(actions.commands.size(), 1u);
    EXPECT_FALSE(actions.fast);
    EXPECT_EQ(actions.changes, 2);
}

TEST_F(joypads, SecondJoypadOnTheDigits) {
    kb.keydown('5'); // A of joypad 2
    kb.keydown('8'); // start of joypad 2
    poll();
    EXPECT_TRUE(button(1, fn_a));
    EXPECT_TRUE(button(1, fn_start));
    EXPECT_EQ(gb.joypad.keystate[0], 0);
}

TEST_F(joypads, RapidFireAlternatesAndReleaseRestoresA) {
    input.tables.keys[0][fn_rapida] = 'Q';
    kb.keydown('Q');
    std::string seen;
    for (int frame = 0; frame < 6; ++frame) {
        poll();
        input.rapidfire(gb);
        seen += button(0, fn_a) ? '1' : '0';
    }
    EXPECT_EQ(seen, "101010");

    // Release rapid A while the real A key is held: A reads pressed.
    kb.keydown('S');
    poll();
    input.rapidfire(gb);
    kb.keyup('Q');
    poll();
    input.rapidfire(gb);
    EXPECT_TRUE(button(0, fn_a));
    // And rapid fire starts again with a press.
    kb.keyup('S');
    poll();
    EXPECT_FALSE(button(0, fn_a));
    kb.keydown('Q');
    poll();
    input.rapidfire(gb);
    EXPECT_TRUE(button(0, fn_a));
}

TEST(ControllerInputs, HatDirections) {
    const struct {
        uint32_t hat;
        bool up, right, down, left;
    } cases[] = {
        {0xFFFF, false, false, false, false}, {0, true, false, false, false},
        {4500, true, true, false, false},     {5999, true, true, false, false},
        {6000, false, true, false, false},    {3001, true, true, false, false},
        {31500, true, false, false, true},    {33000, true, false, false, false},
        {18000, false, false, true, false},   {35999, true, false, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.hat);
        EXPECT_EQ(hatpressed(k.hat, 0), k.up);
        EXPECT_EQ(hatpressed(k.hat, 1), k.right);
        EXPECT_EQ(hatpressed(k.hat, 2), k.down);
        EXPECT_EQ(hatpressed(k.hat, 3), k.left);
    }
    EXPECT_EQ(hatangle(false, false, false, false), 0xFFFFu);
    EXPECT_EQ(hatangle(true, true, false, false), 4500u);
    EXPECT_EQ(hatangle(false, false, true, true), 22500u);
    EXPECT_EQ(hatangle(true, false, true, false), 0xFFFFu);
}

TEST(ControllerInputs, AxisThresholdsAndButtons) {
    tjoyreading r;
    const struct {
        uint32_t value;
        bool low, high;
    } cases[] = {{0, true, false},       {0x43FF, true, false}, {0x4400, false, false}, {32767, false, false},
                 {0xBBFF, false, false}, {0xBC00, false, true}, {65535, false, true}};
    for (const auto& k : cases)
        for (int axis = 0; axis < 6; ++axis) {
            r.axes.fill(32767);
            r.axes[size_t(axis)] = k.value;
            const int lowinput = axis < 4 ? 2 * axis : 44 + 2 * (axis - 4);
            EXPECT_EQ(controllerinput(r, lowinput), k.low) << axis << " " << k.value;
            EXPECT_EQ(controllerinput(r, lowinput + 1), k.high) << axis << " " << k.value;
        }
    r.axes.fill(32767);
    r.buttons = 0xFFFFFFFF;
    r.numbuttons = 10;
    EXPECT_TRUE(controllerinput(r, 8));   // button 1
    EXPECT_TRUE(controllerinput(r, 17));  // button 10
    EXPECT_FALSE(controllerinput(r, 18)); // beyond what the controller has
    EXPECT_FALSE(controllerinput(r, 48));
    EXPECT_FALSE(controllerinput(r, -1));
}

// A controller whose readings come from a script.
struct scriptedcontroller : tjoycontroller {
    using tjoycontroller::tjoycontroller;
    tjoyreading next;
    bool fail = false;
    int devicereads = 0;
    bool readdevice(tjoyreading& out) override {
        ++devicereads;
        out = next;
        return !fail;
    }
};

TEST(ControllerPolling, ThrottledUntilSomethingChanges) {
    fakeclock clock;
    tjoythrottle shared;
    scriptedcontroller a(shared, clock), b(shared, clock);
    auto pollat = [&](long double t) {
        clock.t = 1000 + t;
        a.poll();
        b.poll();
    };
    pollat(0);
    pollat(0.1);
    pollat(0.2);
    EXPECT_EQ(a.devicereads, 1);
    pollat(0.26);
    EXPECT_EQ(a.devicereads, 2);
    EXPECT_TRUE(a.throttled());

    a.next.buttons = 1;
    a.next.numbuttons = 4;
    pollat(0.52);
    EXPECT_FALSE(a.throttled());
    EXPECT_EQ(a.state(8), 1);
    EXPECT_DOUBLE_EQ(double(shared.interval), 0.1);
    // a is now read at every poll; b stays throttled, at the shorter interval.
    const int areads = a.devicereads, breads = b.devicereads;
    pollat(0.53);
    pollat(0.54);
    EXPECT_EQ(a.devicereads, areads + 2);
    EXPECT_EQ(b.devicereads, breads);
    pollat(0.63);
    EXPECT_EQ(b.devicereads, breads + 1);
}

TEST(ControllerPolling, FailedReadMakesTheControllerAbsent) {
    fakeclock clock;
    tjoythrottle shared;
    scriptedcontroller c(shared, clock);
    c.next.buttons = 1;
    c.next.numbuttons = 1;
    c.poll();
    EXPECT_EQ(c.state(8), 1);
    c.fail = true;
    clock.t += 1;
    c.poll();
    EXPECT_FALSE(c.present());
    EXPECT_EQ(c.state(8), 0);
    clock.t += 1;
    c.poll();
    EXPECT_EQ(c.devicereads, 2);
}

TEST_F(joypads, ControllerNeedsFocusWithJoyFocus) {
    fakeclock clock;
    auto* c = new scriptedcontroller(input.throttle, clock);
    c->next.buttons = 1;
    c->next.numbuttons = 8;
    input.controllers[0].reset(c);
    input.tables.keys[0][inputfunctioncount + fn_a] = 8; // button 1 is A
    poll(false);
    EXPECT_FALSE(button(0, fn_a));
    input.joyfocus = false;
    clock.t += 1;
    poll(false);
    EXPECT_TRUE(button(0, fn_a));
}

TEST(Focus, LosingFocusReleasesEverything) {
    fakedriver d;
    tgb& gb = d.loop.machine();
    gb.joypad.bounceswitch = 0; // no contact bounce: the keys land at once
    d.loop.keydown('S');
    d.loop.keydown(vk_right);
    d.loop.pollinput();
    EXPECT_EQ(gb.joypad.keystate[0], (1 << fn_a) | (1 << fn_right));
    gb.setkey(2, fn_start, true);
    d.loop.focuslost();
    for (int p = 0; p < 4; ++p) EXPECT_EQ(gb.joypad.keystate[size_t(p)], 0) << p;
    EXPECT_EQ(d.loop.keyboardevents().state('S'), 0);
    // Key events while another application has the focus do not reach the keyboard state.
    d.window.focused = false;
    d.loop.keydown('S');
    EXPECT_EQ(d.loop.keyboardevents().state('S'), 0);
}

TEST(Focus, AsynchronousKeyboardReadsOnlyRealKeys) {
    std::set<int> held = {vk_right, 3};
    tjoywinkb kb([&](int vk) { return held.count(vk) > 0; });
    EXPECT_EQ(kb.state(vk_right), 1);
    EXPECT_EQ(kb.state(3), 0); // mouse buttons never count
    EXPECT_EQ(kb.state(vk_left), 0);
    bool ours = false;
    kb.focusrestriction = [&] { return ours; };
    EXPECT_EQ(kb.state(vk_right), 0);
    ours = true;
    EXPECT_EQ(kb.state(vk_right), 1);
}

// A tilt-sensor cartridge takes its tilt from the mouse over the picture: its program copies the
// sensor's X and Y registers to 0xC000-0xC003 all the time.
TEST(Tilt, MouseOverThePictureTiltsTheCartridge) {
    yubtest::ttempdir dir;
    std::vector<uint8_t> rom = carttest::boardrom(carttest::tboard::mbc7);
    const uint8_t program[] = {
        0x00, 0xC3, 0x50, 0x01,                                                 // 0100: NOP; JP 0150
        0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x3E, 0x40, 0xEA, 0x00, 0x40,             // 0150: RAM on, registers
        0xFA, 0x20, 0xA0, 0xEA, 0x00, 0xC0, 0xFA, 0x30, 0xA0, 0xEA, 0x01, 0xC0, // X
        0xFA, 0x40, 0xA0, 0xEA, 0x02, 0xC0, 0xFA, 0x50, 0xA0, 0xEA, 0x03, 0xC0, // Y
        0x18, 0xE6,                                                             // JR 015A
    };
    std::copy(program, program + 4, rom.begin() + 0x100);
    std::copy(program + 4, std::end(program), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    const auto file = dir.file("tilt.gb", rom);

    fakedriver d(false);
    ASSERT_TRUE(d.loop.loadrom(file.string(), true));
    auto registers = [&] {
        tgb& gb = d.loop.machine();
        return std::array<int, 2>{gb.debugread(0xC000) | gb.debugread(0xC001) << 8,
                                  gb.debugread(0xC002) | gb.debugread(0xC003) << 8};
    };
    struct {
        std::optional<std::pair<double, double>> pointer;
        int joystick;
        std::array<int, 2> expected;
    } cases[] = {
        {std::pair{0.0, 1.0}, 0, {0x8FF, 0x700}},  // left edge, bottom edge
        {std::pair{0.5, 0.5}, 0, {0x800, 0x800}},  // centre: level
        {std::pair{1.7, -3.0}, 0, {0x700, 0x8FF}}, // beyond the picture: tilted all the way
        {std::nullopt, 0, {0x800, 0x800}},         // the window cannot tell: level
        {std::pair{0.0, 0.0}, 3, {0x700, 0x8FF}},  // controller 3's stick: right and up
        {std::pair{0.0, 0.0}, 2, {0x800, 0x800}},  // no joypad has controller 2: level
    };
    // Joypad 2 plays on controller 3, its stick pushed right and up.
    tinput& input = d.loop.input();
    input.tables.joysticknum[1] = 3;
    auto pad = std::make_unique<scriptedcontroller>(input.throttle, d.clock);
    pad->next.axes.fill(32767);
    pad->next.axes[0] = 65535;
    pad->next.axes[1] = 0;
    input.controllers[1] = std::move(pad);
    for (const auto& c : cases) {
        d.window.pointer = c.pointer;
        d.loop.settings.MBC7Joystick = c.joystick;
        d.runon(3);
        EXPECT_EQ(registers(), c.expected) << c.joystick;
    }
}

} // namespace
