// Host input: key codes, the eighteen input functions, the key tables and the input sources
// (keyboard and game controllers) behind one small interface. Host keys are identified by the
// classic virtual-key codes, so key tables in settings files stay portable; the window maps its
// toolkit's key events onto them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace yub {

class tclock;

// Virtual-key codes.
enum : int32_t {
    vk_back = 0x08,
    vk_tab = 0x09,
    vk_return = 0x0D,
    vk_shift = 0x10,
    vk_control = 0x11,
    vk_menu = 0x12, // Alt
    vk_pause = 0x13,
    vk_capital = 0x14,
    vk_escape = 0x1B,
    vk_space = 0x20,
    vk_prior = 0x21, // Page Up
    vk_next = 0x22,  // Page Down
    vk_end = 0x23,
    vk_home = 0x24,
    vk_left = 0x25,
    vk_up = 0x26,
    vk_right = 0x27,
    vk_down = 0x28,
    vk_insert = 0x2D,
    vk_delete = 0x2E,
    vk_0 = 0x30,       // '0'..'9' are 0x30..0x39
    vk_a = 0x41,       // 'A'..'Z' are 0x41..0x5A
    vk_numpad0 = 0x60, // numeric pad 0..9 are 0x60..0x69
    vk_multiply = 0x6A,
    vk_add = 0x6B,
    vk_separator = 0x6C,
    vk_subtract = 0x6D,
    vk_decimal = 0x6E,
    vk_divide = 0x6F,
    vk_f1 = 0x70, // F1..F24 are 0x70..0x87
    vk_f2 = 0x71,
    vk_f3 = 0x72,
    vk_f4 = 0x73,
    vk_f5 = 0x74,
    vk_f6 = 0x75,
    vk_f7 = 0x76,
    vk_f8 = 0x77,
    vk_f9 = 0x78,
    vk_f10 = 0x79,
    vk_f11 = 0x7A,
    vk_f12 = 0x7B,
    vk_numlock = 0x90,
    vk_scroll = 0x91,
    vk_lshift = 0xA0,
    vk_rshift = 0xA1,
    vk_lcontrol = 0xA2,
    vk_rcontrol = 0xA3,
    vk_lmenu = 0xA4,
    vk_rmenu = 0xA5,
    vk_oem_1 = 0xBA, // ;:
    vk_oem_plus = 0xBB,
    vk_oem_comma = 0xBC,
    vk_oem_minus = 0xBD,
    vk_oem_period = 0xBE,
    vk_oem_2 = 0xBF, // /?
    vk_oem_3 = 0xC0, // `~
    vk_oem_4 = 0xDB, // [{
    vk_oem_5 = 0xDC, // backslash |
    vk_oem_6 = 0xDD, // ]}
    vk_oem_7 = 0xDE, // '"
};

// Input functions. 0-7 are also the bit numbers of a joypad's button byte.
enum : int {
    fn_right,
    fn_left,
    fn_up,
    fn_down,
    fn_a,
    fn_b,
    fn_select,
    fn_start,
    fn_rapida,
    fn_rapidb,
    fn_fastforward,
    fn_quickload,
    fn_quicksave,
    fn_reset,
    fn_togglecheats,
    fn_pause,
    fn_screenshot,
    fn_exit,
    inputfunctioncount
};

// The captions of the joypad configuration dialog, in index order.
extern const std::array<const char*, inputfunctioncount> inputfunctionnames;

constexpr int joypadcount = 4;
constexpr int keytablesize = 2 * inputfunctioncount; // keyboard entries, then controller entries
constexpr int controllerinputcount = 48;

// Per joypad: entries 0-17 the virtual key of function 0-17, entries 18-35 the controller input
// (0-47) of function 0-17, -1 unassigned. joysticknum: controller number plus one, 0 for none,
// anycontroller for whichever game controller is connected first.
constexpr int32_t anycontroller = -1;
struct tkeytables {
    std::array<std::array<int32_t, keytablesize>, joypadcount> keys;
    std::array<int32_t, joypadcount> joysticknum{};
};
// Joypad 1 on the cursor keys, S, A, Shift, Enter and the hotkeys, and on the first game controller
// connected (its D-pad or left stick, A on the right face button, B on the bottom one, Select on
// Back, Start, fast forward on the right shoulder, pause on the guide button; the left shoulder
// rewinds, through the setting "RewindButton"); joypad 2 on the digits 1-8.
tkeytables defaultkeytables();

// Controller inputs as a standard pad (one SDL knows the layout of) gives them: buttons are inputs
// 8 and up in that layout's order, the D-pad is the hat.
enum : int32_t {
    ci_xlow = 0,
    ci_xhigh = 1,
    ci_ylow = 2,
    ci_yhigh = 3,
    ci_button = 8, // south (A on an Xbox pad), east, west, north, back, guide, start, left stick,
                   // right stick, left shoulder, right shoulder, then any further buttons
    ci_south = ci_button,
    ci_east,
    ci_west,
    ci_north,
    ci_back,
    ci_guide,
    ci_start,
    ci_leftstick,
    ci_rightstick,
    ci_leftshoulder,
    ci_rightshoulder,
    ci_hatup = 40,
    ci_hatright,
    ci_hatdown,
    ci_hatleft,
};
// What the options dialog shows for controller input n: "stick left", "button 3", "hat up", ...
std::string controllerinputname(int32_t n);

// An input source. Virtual operations in their fixed slot order.
class tjoybase {
  public:
    virtual ~tjoybase() = default;
    virtual void poll() {}
    virtual int state(int n) = 0; // 1 when input n is pressed
    virtual int count() = 0;
    // The first two axes (X and Y, 0 to 65535) of a source that has them; false otherwise.
    virtual bool axes(uint32_t& x, uint32_t& y) { return (void)x, (void)y, false; }
};

// The keyboard as seen through the window's key events: the window's key handlers set and clear
// entries while the application is active.
class tjoywinkbevents : public tjoybase {
  public:
    int state(int n) override { return n >= 0 && n < 256 ? keys[size_t(n)] : 0; }
    int count() override { return 255; }
    void keydown(int vk) {
        if (vk >= 0 && vk < 256) keys[size_t(vk)] = 1;
    }
    void keyup(int vk) {
        if (vk >= 0 && vk < 256) keys[size_t(vk)] = 0;
    }
    void clear() { keys.fill(0); }
    std::array<uint8_t, 256> keys{};
};

// The keyboard read asynchronously, whatever has the focus unless restricted: asks the host for
// the state of one key at a time. Codes below 8 (mouse buttons) always read released.
class tjoywinkb : public tjoybase {
  public:
    // The host's key query: pressed now.
    using tkeyquery = std::function<bool(int vk)>;
    explicit tjoywinkb(tkeyquery query) : query_(std::move(query)) {}
    int state(int n) override;
    int count() override { return 255; }
    // When set, keys read as released unless it returns true (the focus or active window is ours).
    std::function<bool()> focusrestriction;

  private:
    tkeyquery query_;
};

// One reading of a game controller. Axes on a 0..65535 scale, centre 32767; the hat in hundredths
// of a degree clockwise from up, 0xFFFF when centred.
struct tjoyreading {
    std::array<uint32_t, 6> axes{32767, 32767, 32767, 32767, 32767, 32767}; // X, Y, Z, R, U, V
    uint32_t buttons = 0;                                                   // bit n: button n + 1
    int32_t numbuttons = 0;
    uint32_t hat = 0xFFFF;
    bool operator==(const tjoyreading&) const = default;
};

// Pressed-state of one controller input number 0-47 for a reading.
bool controllerinput(const tjoyreading& r, int n);
// Hat direction d (0 up, 1 right, 2 down, 3 left) is pressed when the hat is off centre and within
// 60 degrees of it, so a diagonal presses two directions.
bool hatpressed(uint32_t hat, int direction);
// The hat angle of an eight-way hat or pad given as four direction switches.
uint32_t hatangle(bool up, bool right, bool down, bool left);

// Polling rate shared by all controller objects: throttled until one of them sees a change.
struct tjoythrottle {
    long double interval = 0.25;
};

// A game controller, platform-free part: throttled polling and the 48 inputs. The platform part
// takes a reading of the device.
class tjoycontroller : public tjoybase {
  public:
    tjoycontroller(tjoythrottle& shared, tclock& clock) : shared_(shared), clock_(clock) {}
    void poll() override;
    int state(int n) override { return present_ ? int(controllerinput(reading_, n)) : 0; }
    int count() override { return controllerinputcount; }
    bool axes(uint32_t& x, uint32_t& y) override;

    bool present() const { return present_; }
    bool throttled() const { return throttled_; }
    int reads() const { return reads_; }

  protected:
    // Takes a reading; false when the device cannot be read (it is then absent for good).
    virtual bool readdevice(tjoyreading& out) = 0;
    void markabsent() { present_ = false; }

  private:
    tjoythrottle& shared_;
    tclock& clock_;
    tjoyreading reading_;
    bool present_ = true, throttled_ = true, first_ = true;
    long double lastread_ = 0;
    int reads_ = 0;
};

// Makes the controller object for controller number n (0-based), or null when there is none.
// Platform code provides it (the SDL game controller source); without it no controllers exist.
using tjoyfactory = std::function<std::unique_ptr<tjoybase>(int n, tjoythrottle& shared, tclock& clock)>;

class tgb;

// What an input function does besides the console buttons; the main loop implements it.
class tinputactions {
  public:
    virtual ~tinputactions() = default;
    virtual void setfastforward(bool held) = 0;
    // A press of function 11-17.
    virtual void inputcommand(int function) = 0;
    // Any input bit changed.
    virtual void noteinputchange() = 0;
};

// The four joypads: key tables, sources, the masks of the last poll and rapid fire.
class tinput {
  public:
    tkeytables tables = defaultkeytables();
    tjoybase* keyboard = nullptr; // not owned
    std::array<std::unique_ptr<tjoybase>, joypadcount> controllers;
    bool joyfocus = true; // "JoyFocus": controllers only work while the application is active

    // Reads every joypad's sources and turns the changes into button events and commands.
    void poll(tgb& machine, tinputactions& actions, bool focused);
    // Auto-repeat of A and B for the joypads whose rapid functions are held.
    void rapidfire(tgb& machine);
    // Creates the controller objects of the joypads that have one. A joypad whose controller is
    // missing or was unplugged tries again once a second while polling: a controller plugged in
    // later works without a visit to the options dialog.
    void createcontrollers(const tjoyfactory& factory, tclock& clock);
    // Releases all buttons of all joypads at once (focus lost); the next poll presses again what
    // is still held.
    void releaseall(tgb& machine);
    // The X and Y axes of controller number n (1-based, as the key tables count them) as a joypad
    // last read them; false when no joypad has that controller or it cannot be read.
    bool controlleraxes(int n, uint32_t& x, uint32_t& y);

    std::array<uint32_t, joypadcount> mask{}; // the 18-bit input word of each joypad
    // Console buttons (bits 0-7) held down whatever the sources say: the debugger's joypad window.
    std::array<uint8_t, joypadcount> held{};
    tjoythrottle throttle;

  private:
    void replug();
    std::array<int32_t, joypadcount> rapidstep{-1, -1, -1, -1};
    tjoyfactory factory_;
    tclock* clock_ = nullptr;
    long double lastreplug_ = 0;
};

} // namespace yub
