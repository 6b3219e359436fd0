// The debugger window on the program's own machine, for the tests of the window and of the windows
// it opens: a main window with a small banked cartridge, boxes and questions answered by the test,
// and stops driven step by step.
#pragma once
#include "batteryfixture.h"
#include "cart/mbcbase.h"
#include "cartfixture.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/debugger/scrollermemmap.h"
#include "ui/debugger/scrollerregs.h"
#include "ui/debugger/scrollerstack.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/inputbox.h"
#include "ui/messagebox.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>
#include <map>

namespace yubtest {

using namespace yub;

// An MBC1 cartridge of 8 banks with RAM:
//   0150 ld a,2 / ld (2000),a / ld hl,C000 / call 4010 / jr 0155
//   bank 2 at 4010: ld a,(hl) / ret; bank 3 at 4010: nop / nop
inline std::vector<uint8_t> testrom() {
    std::vector<uint8_t> rom = carttest::makerom(0x02, 0x02, 0x02);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const uint8_t program[] = {0x3E, 0x02, 0xEA, 0x00, 0x20, 0x21, 0x00, 0xC0, 0xCD, 0x10, 0x40, 0x18, 0xF8};
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x150);
    rom[2 * 0x4000 + 0x10] = 0x7E, rom[2 * 0x4000 + 0x11] = 0xC9;
    carttest::fixchecksums(rom);
    return rom;
}

inline QKeyEvent key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, k, mods, text);
}

class debugwindow : public testing::Test {
  protected:
    void SetUp() override {
        registerqtoutputs();
        previousbox = setmessageboxhook([this](const std::string& text, const std::string& caption, int) {
            boxes.push_back(caption + ": " + text);
            return boxanswer;
        });
        previousinput = setinputboxhook([this](const std::string& caption, const std::string& prompt,
                                               const std::string& proposed) -> std::optional<std::string> {
            asked.push_back(caption + " / " + prompt + " / " + proposed);
            if (answers.empty()) return std::nullopt;
            const auto a = answers.front();
            answers.pop_front();
            return a;
        });
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        w->loop().applysettings(true);
        rompath = dir.file("game.gb", testrom());
        ASSERT_TRUE(w->openrom(rompath.string()));
    }
    void TearDown() override {
        dbg().hide();
        w.reset();
        setmessageboxhook(previousbox);
        setinputboxhook(previousinput);
    }
    TFormdebugger& dbg() { return w->debugwindow(); }
    tgb& gb() { return w->loop().machine(); }
    tdebuggercore& core() { return w->loop().debugger(); }
    tcartmbcbase& cart() { return *dynamic_cast<tcartmbcbase*>(gb().cart()); }

    // Runs the machine until it stops before the instruction at address, then runs each step inside
    // the stop loop, one per stop (a step that resumes the machine gets its next stop), and finally
    // resumes. Steps are how the user works in the window.
    void stopat(uint16_t address, std::deque<std::function<void()>> steps) {
        tbreakpoint bp;
        bp.address = address;
        bp.temporary = true;
        bp.reason = reason_tracing;
        core().addbreakpoint(bp);
        int64_t handled = -1;
        bool busy = false; // a step that waits for events must not see the timer again
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Resumed already: the window's loop ends when the timer returns.
            if (!dbg().isstopped() || !core().isstopped() || busy) return;
            if (steps.empty()) {
                dbg().cmdrun();
                return;
            }
            if (dbg().stopcount() == handled) {
                // The step before should have resumed the machine for the next stop.
                ADD_FAILURE() << "a step did not resume the machine";
                steps.clear();
                return;
            }
            handled = dbg().stopcount();
            auto step = std::move(steps.front());
            steps.pop_front();
            busy = true;
            step();
            busy = false;
        });
        timer.start();
        for (int frame = 0; frame < 10 && !steps.empty(); ++frame) {
            // The frame as the program's loop runs it, with its history (step back replays it).
            trewinder& history = w->loop().rewinder();
            history.beginframe();
            history.frameinput();
            gb().runframe();
            history.afterframe();
            // As the program's loop does: a state chosen at a stop is loaded once the frame is left.
            if (core().stateloadscheduled()) core().doscheduledloadstate();
        }
        timer.stop();
        EXPECT_TRUE(steps.empty()) << "the machine did not stop there";
        EXPECT_FALSE(dbg().isstopped());
    }
    // A key as the user types it into the window: the menus' shortcuts see it first.
    void typekey(int k) {
        QApplication::setActiveWindow(&dbg());
        QTest::keyClick(&dbg(), Qt::Key(k));
    }
    void press(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier,
               const QString& text = {}) {
        QKeyEvent e = key(k, mods, text);
        QApplication::sendEvent(target, &e);
    }
    uint8_t cursorbyte() { return dbg().edit.read(uint16_t(dbg().codeview()->cursoraddress())); }
    // The colour most of the line's pixels right of the margin have: its background.
    QRgb lineground(tscroller* v, int line) {
        v->redraw();
        const QImage p = v->picture();
        const double r = p.devicePixelRatio();
        const int top = int((line - v->topline()) * v->lineheight() * r);
        std::map<QRgb, int> seen;
        for (int y = top + 1; y < top + int(v->lineheight() * r) - 1; ++y)
            for (int x = int((v->margin() + 1) * r); x < p.width(); ++x) ++seen[p.pixel(x, y)];
        return std::max_element(seen.begin(), seen.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    }

    carttest::ttempdir dir;
    std::filesystem::path rompath;
    std::unique_ptr<TFormmain> w;
    std::vector<std::string> boxes, asked;
    std::deque<std::string> answers;
    int boxanswer = id_ok;
    tmessageboxhook previousbox;
    tinputboxhook previousinput;
};

} // namespace yubtest
