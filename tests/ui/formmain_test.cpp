// The main window with the driver inside: a ROM from the command line, the picture, the caption,
// the popup menu, dropped files, message boxes and the keyboard.
#include "app/demo/demorom.h"
#include "batteryfixture.h"
#include "cart/cartfixture.h"
#include "driver/sdljoy.h"
#include "settings/settingsfile.h"
#include "settings/settingsloop.h"
#include "tempdir.h"
#include "testdata.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/messagebox.h"
#include "ui/picturemessages.h"
#include "video/screenshot.h"
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <SDL.h>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace yub;

namespace {

std::filesystem::path acid2() { return yubtest::testromsdir() / "roms/dmg-acid2/dmg-acid2.gb"; }

#define NEED_ROM(path)                                                                                       \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test ROM not found: " << (path).string()

struct box {
    std::string caption, text;
};

class mainwindow : public testing::Test {
  protected:
    void SetUp() override {
        registerqtoutputs();
        previous =
            setmessageboxhook([this](const std::string& text, const std::string& caption, int buttons) {
                boxes.push_back({caption, text});
                return buttons == mb_yesnocancel ? id_yes : id_ok;
            });
        makewindow();
    }
    // A main window as the program makes it, shown and active.
    void makewindow() {
        w = std::make_unique<TFormmain>();
        // The test plays no sound into a device.
        w->loop().settings.WaveOut = false;
        w->loop().applysettings(true);
        w->show();
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        w.reset();
        setmessageboxhook(previous);
    }

    // Enters the program's loop through the start timer and calls step from inside it every few
    // milliseconds until step returns true; then closes the window, as the user would, and waits
    // for the loop to return.
    void rununtil(const std::function<bool()>& step, int timeoutms = 30000) {
        bool finished = false;
        QObject::connect(w.get(), &TFormmain::runfinished, [&] { finished = true; });
        QElapsedTimer clock;
        clock.start();
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (clock.elapsed() > timeoutms) {
                ADD_FAILURE() << "timed out";
                timer.stop();
                w->close();
            } else if (step()) {
                timer.stop();
                w->close();
            }
        });
        timer.start();
        w->start();
        while (!finished && clock.elapsed() < timeoutms + 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(finished) << "the loop did not return after the window closed";
    }

    QAction* action(const QString& text, QMenu* in = nullptr) {
        if (!in) in = w->popupmenu();
        emit in->aboutToShow(); // the menu brings its checks and entries up to date as it opens
        for (QAction* a : in->actions()) {
            if (a->text() == text) return a;
            if (a->menu())
                if (QAction* found = action(text, a->menu())) return found;
        }
        return nullptr;
    }

    std::string caption() const { return w->windowTitle().toStdString(); }

    std::unique_ptr<TFormmain> w;
    std::vector<box> boxes;
    tmessageboxhook previous;
};

// The picture shows the game when it has several colours and is not one flat area.
void expectgamepicture(const QImage& shot) {
    ASSERT_FALSE(shot.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y) & 0xFFFFFF);
    EXPECT_GE(colours.size(), 3u) << "the window shows no game picture";
}

TEST_F(mainwindow, emptywindowoffersarom) {
    EXPECT_EQ(caption(), "yub");
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_TRUE(w->screenarea()->showhint);
    // A sensible first size: three times the picture.
    EXPECT_EQ(w->screenarea()->size(), QSize(480, 432));
    ASSERT_NE(action("Load ROM..."), nullptr);
    EXPECT_TRUE(action("Options...")->isEnabled());
    EXPECT_TRUE(action("Load ROM...")->isEnabled());
    EXPECT_FALSE(action("Reset")->isEnabled());
    EXPECT_FALSE(action("Cart info")->isEnabled());
    for (const char* needsrom : {"Save state", "Load state", "Select state slot...", "Save screenshot"})
        EXPECT_FALSE(action(needsrom)->isEnabled()) << needsrom;
    // Commands whose features the program does not have are not offered.
    EXPECT_EQ(action("Link"), nullptr);
    EXPECT_NE(action("Cheats..."), nullptr);
    EXPECT_NE(action("Debugger"), nullptr);
    expectgamepicture(w->screenarea()->grab().toImage()); // the hint's text on the window colour
}

TEST_F(mainwindow, runsaromfromthecommandline) {
    NEED_ROM(acid2());
    w->setstartfile(acid2().string());
    QElapsedTimer clock;
    int64_t startframes = -1;
    int stage = 0;
    std::string titlecaption, ratecaption;
    QImage shot;
    rununtil([&] {
        tsettingsloop& loop = w->loop();
        if (stage == 0 && loop.totalframes >= 90) {
            titlecaption = caption();
            // What the platform shows, where it can say; else what the widgets paint.
            shot = w->screen()->grabWindow(w->winId()).toImage();
            if (shot.isNull()) shot = w->grab().toImage();
            loop.settings.FrameRate = true;
            startframes = loop.totalframes;
            clock.start();
            stage = 1;
        }
        // The rates appear after a full second of counting.
        if (stage == 1 && clock.elapsed() > 2200) {
            ratecaption = caption();
            const double fps = double(loop.totalframes - startframes) * 1000.0 / double(clock.elapsed());
            std::printf("[ measured ] %s, output %s: %.1f emulated frames/s, caption \"%s\"\n",
                        acid2().filename().c_str(), loop.output()->describe().c_str(), fps,
                        ratecaption.c_str());
            return true;
        }
        return false;
    });
    EXPECT_TRUE(boxes.empty()) << boxes.front().caption << ": " << boxes.front().text;
    EXPECT_EQ(titlecaption, "yub - DMG-ACID2");
    const QRegularExpression rates("^yub - (\\d+)/(\\d+)$");
    const auto m = rates.match(QString::fromStdString(ratecaption));
    ASSERT_TRUE(m.hasMatch()) << ratecaption;
    // Real time: at most about 60 frames emulated per second (fewer only on a machine too busy to
    // keep up), and frames shown.
    EXPECT_GE(m.captured(2).toInt(), 30);
    EXPECT_LE(m.captured(2).toInt(), 62);
    EXPECT_GT(m.captured(1).toInt(), 0);
    expectgamepicture(shot);
    // The loop closed the ROM when the window closed.
    EXPECT_TRUE(w->loop().rompath().empty());
    ASSERT_FALSE(w->recentroms().entries().empty());
    EXPECT_EQ(std::filesystem::path(w->recentroms().entries().front()).filename(), "dmg-acid2.gb");
}

// A game with a battery file beside it, started from the command line and ended with the window's
// close button: the file keeps what it held, plus what the game wrote.
TEST_F(mainwindow, batterysavesurvivesclosingthewindow) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const std::vector<uint8_t> saved(0x2000, 0x5A);
    const auto sav = dir.file("game.sav", saved);
    w->setstartfile(rom.string());
    rununtil([&] { return w->loop().totalframes >= 30; });
    EXPECT_TRUE(boxes.empty()) << boxes.front().caption << ": " << boxes.front().text;
    std::vector<uint8_t> expected = saved;
    expected[1] = 0x5B;
    EXPECT_EQ(yubtest::readbytes(sav), expected);
}

// "StartDebug": the debugger holds the program before its first instruction.
TEST_F(mainwindow, startdebugstopsbeforethefirstinstruction) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    w->loop().settings.StartDebug = true;
    w->setstartfile(rom.string());
    int stoppedat = -1;
    int64_t framesbefore = -1;
    rununtil([&] {
        if (!w->debugwindow().isstopped()) return false;
        stoppedat = w->debugwindow().currentpc;
        framesbefore = w->loop().totalframes;
        return true;
    });
    EXPECT_EQ(stoppedat, 0x0100);
    EXPECT_EQ(framesbefore, 0);
}

TEST_F(mainwindow, popupmenucommands) {
    NEED_ROM(acid2());
    w->setstartfile(acid2().string());
    int stage = 0;
    bool wasreset = false, pausedseen = false, framesheld = false;
    std::string pausedcaption, channelcaption;
    QSize twice;
    rununtil([&] {
        tsettingsloop& loop = w->loop();
        if (loop.totalframes < 30) return false;
        switch (stage++) {
            case 0:
                action("2x")->trigger();
                QCoreApplication::processEvents();
                twice = w->screenarea()->size();
                return false;
            case 1:
                // The machine starts again from the cartridge's entry point.
                action("Reset")->trigger();
                wasreset = loop.machine().cpu.PC == 0x0100;
                return false;
            case 2: {
                // The pause loop runs inside the command until "Pause" is chosen again.
                const int64_t frames = loop.totalframes;
                QTimer::singleShot(300, [&, frames] {
                    pausedseen = loop.paused && action("Pause")->isChecked();
                    pausedcaption = caption();
                    framesheld = loop.totalframes == frames;
                    action("Pause")->trigger();
                });
                action("Pause")->trigger();
                return false;
            }
            case 3:
                action("1")->trigger(); // sound channel 1 off
                channelcaption = caption();
                return false;
            case 4: action("Cart info")->trigger(); return false;
            case 5: action("System info")->trigger(); return false;
            default: action("Exit")->trigger(); return false; // the window closes by itself
        }
    });
    EXPECT_EQ(twice, QSize(320, 288));
    EXPECT_EQ(w->scale(), 2);
    EXPECT_TRUE(wasreset);
    EXPECT_TRUE(pausedseen);
    EXPECT_TRUE(framesheld) << "frames ran while paused";
    EXPECT_EQ(pausedcaption, "yub (paused)");
    EXPECT_FALSE(w->loop().paused);
    EXPECT_EQ(w->loop().mutedchannels, 1);
    EXPECT_EQ(channelcaption, "yub - sound channels: 0 1 1 1");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Cart info");
    EXPECT_NE(boxes[0].text.find("title: DMG-ACID2"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("header checksum: "), std::string::npos);
    EXPECT_EQ(boxes[1].caption, "System info");
    EXPECT_NE(boxes[1].text.find("video output: "), std::string::npos) << boxes[1].text;
    EXPECT_NE(boxes[1].text.find("vsync"), std::string::npos);
}

// A drag of files onto the window, as the platform delivers it.
bool drop(QWidget* target, const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return true;
}

TEST_F(mainwindow, droppedromstartsthegame) {
    NEED_ROM(acid2());
    ASSERT_TRUE(drop(w.get(), QString::fromStdString(acid2().string())));
    std::string loaded, shown;
    rununtil([&] {
        if (w->loop().totalframes < 10) return false;
        loaded = w->loop().rompath();
        shown = caption();
        return true;
    });
    EXPECT_EQ(loaded, acid2().string());
    EXPECT_EQ(shown, "yub - DMG-ACID2");
    EXPECT_TRUE(boxes.empty());
}

// A 32 KiB ROM counting in A (INC A; JR -3), without the logo the warnings would name.
std::filesystem::path countingrom(const yubtest::ttempdir& dir, const std::string& name) {
    std::vector<uint8_t> image(0x8000, 0);
    image[0x100] = 0x3C, image[0x101] = 0x18, image[0x102] = 0xFD;
    return dir.file(name, image);
}

// A state file named on the command line or dropped on the window: its ROM is found beside it,
// loaded with it, and the game runs on from the state.
TEST_F(mainwindow, statefilefromthecommandlineoradropstartsitsgame) {
    for (bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "command line");
        yubtest::ttempdir dir;
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        w->loop().settings.cart.LoadRomWarnings = w->loop().settings.cart.LoadRomErrors = false;
        const auto rom = countingrom(dir, "count.gb");
        ASSERT_TRUE(w->loop().loadrom(rom.string(), true));
        w->loop().stateslot = 2;
        w->loop().savestateslot();
        w->loop().closerom();
        const std::string state = (dir.path / "count.sn2").string();
        if (dropped)
            ASSERT_TRUE(drop(w.get(), QString::fromStdString(state)));
        else
            w->setstartstate(state);
        std::string loaded;
        rununtil([&] {
            if (w->loop().totalframes < 5) return false;
            loaded = w->loop().rompath();
            return true;
        });
        EXPECT_EQ(loaded, rom.string());
        EXPECT_TRUE(boxes.empty()) << boxes[0].caption << ": " << boxes[0].text;
    }
}

TEST_F(mainwindow, popupmenustateandscreenshotcommands) {
    yubtest::ttempdir dir;
    tsettingsloop& loop = w->loop();
    loop.programdir = dir.path;
    loop.settings.cart.LoadRomWarnings = loop.settings.cart.LoadRomErrors = false;
    ASSERT_TRUE(w->openrom(countingrom(dir, "count.gb").string()));
    EXPECT_TRUE(action("Slot 1")->isChecked()) << "a loaded ROM starts at slot 1";
    action("Slot 4")->trigger();
    EXPECT_EQ(loop.stateslot, 4);
    action("Save state")->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir.path / "count.sn4"));
    EXPECT_EQ(caption(), "yub - state saved");
    action("Load state")->trigger();
    EXPECT_EQ(caption(), "yub - state loaded");
    // Saved states are offered again under "Recent states", the newest first.
    action("Slot 5")->trigger();
    action("Save state")->trigger();
    const std::vector<std::string> recent = w->recentstates().entries();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(std::filesystem::path(recent[0]).filename(), "count.sn5");
    const uint8_t counter = loop.machine().cpu.A;
    loop.machine().cpu.A = uint8_t(counter + 1);
    ASSERT_NE(action("count.sn5"), nullptr);
    EXPECT_EQ(action("count.sn5")->toolTip().toStdString(), recent[0]);
    action("count.sn5")->trigger();
    EXPECT_EQ(loop.machine().cpu.A, counter) << "the recent entry loads that state";
    action("Save screenshot")->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir.path / "scrnshot" / "yub00001.bmp"));
    EXPECT_EQ(caption(), "yub - screenshot saved: 1");
    action("Record video")->trigger();
    EXPECT_TRUE(loop.settings.RecordAVI);
    EXPECT_TRUE(action("Record video")->isChecked());
    action("Record video")->trigger();
    EXPECT_FALSE(loop.settings.RecordAVI);
    EXPECT_TRUE(boxes.empty());
}

// The recording toggles reach the settings file when chosen, not only when the window closes.
TEST_F(mainwindow, recordingtogglesarewrittenatonce) {
    yubtest::ttempdir dir;
    const std::filesystem::path file = dir.path / "yub.ini";
    w->loop().settings.RecordPrefix = (dir.path / "rec").string();
    w->usesettingsfile(file, w->loop().settings);
    for (const char* entry : {"Record WAV", "Record bitmaps"}) {
        action(entry)->trigger();
        tsettings s;
        ASSERT_TRUE(readsettingsfile(s, file).found) << entry;
        EXPECT_TRUE(std::string(entry) == "Record WAV" ? s.WavFileOut : s.RecordMovie) << entry;
        action(entry)->trigger();
    }
}

// "CPU meter in the picture" draws its load bars over the top lines of the game's picture.
TEST_F(mainwindow, thecpumeterisswitchedonfromthemenu) {
    NEED_ROM(acid2());
    w->setstartfile(acid2().string());
    auto toprows = [&] {
        trgbimage p;
        EXPECT_TRUE(w->loop().capturepicture(p));
        return std::vector<uint8_t>(p.rgb.begin(),
                                    p.rgb.begin() + std::min<size_t>(p.rgb.size(), 160 * 4 * 3));
    };
    std::vector<uint8_t> without, with;
    rununtil([&] {
        const int64_t f = w->loop().totalframes;
        if (f >= 30 && without.empty()) {
            without = toprows();
            EXPECT_FALSE(action("CPU meter in the picture")->isChecked());
            action("CPU meter in the picture")->trigger();
        }
        if (f >= 40 && !without.empty()) {
            with = toprows();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(w->loop().cpumeter);
    ASSERT_EQ(with.size(), without.size());
    EXPECT_NE(with, without) << "the bars are in the picture";
    EXPECT_TRUE(action("CPU meter in the picture")->isChecked());
}

// "debug mode enabled:" is checked while a check or breakpoint makes the machine ask the debugger;
// choosing it and saying OK switches every check off and disables (keeps) every breakpoint.
TEST_F(mainwindow, debugmodeentryswitchesthedebuggeroff) {
    yubtest::ttempdir dir;
    tsettingsloop& loop = w->loop();
    loop.settings.cart.LoadRomWarnings = loop.settings.cart.LoadRomErrors = false;
    ASSERT_TRUE(w->openrom(countingrom(dir, "count.gb").string()));
    EXPECT_FALSE(action("debug mode enabled:")->isChecked());
    EXPECT_FALSE(action("debug mode enabled:")->isEnabled());
    loop.settings.DebugEcho = loop.settings.DebugMsgWindow = true;
    loop.applydebugsettings();
    yub::tbreakpoint bp;
    bp.address = 0x0101;
    loop.debugger().addbreakpoint(bp);
    ASSERT_TRUE(action("debug mode enabled:")->isChecked());

    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const tmessageboxhook fixture =
            setmessageboxhook([&](const std::string& text, const std::string& caption, int buttons) {
                boxes.push_back({caption, text});
                return buttons == mb_okcancel && ok ? id_ok : id_cancel;
            });
        action("debug mode enabled:")->trigger();
        setmessageboxhook(fixture);
        ASSERT_EQ(boxes.size(), ok ? 2u : 1u);
        EXPECT_EQ(boxes.back().caption, "disable debug mode");
        EXPECT_EQ(boxes.back().text,
                  "do you want to disable all exception break settings and disable all breakpoints?");
        EXPECT_EQ(loop.debugger().debugmode(), !ok);
        EXPECT_EQ(loop.settings.DebugEcho, !ok);
        EXPECT_EQ(loop.settings.DebugMsgWindow, !ok);
        ASSERT_EQ(loop.debugger().breakpoints().size(), 1u) << "kept in the list";
        EXPECT_EQ(loop.debugger().breakpoints().front().disabled, ok);
        EXPECT_EQ(action("debug mode enabled:")->isChecked(), !ok);
    }
}

// Full screen: the driver knows it (the frame-rate overlay replaces the hidden caption) and
// "System info" says so.
// The menu bar offers every command of the popup menu, grouped, with the usual shortcuts.
TEST_F(mainwindow, menubarholdsthepopupcommands) {
    QMenuBar* bar = w->menuBar();
    ASSERT_TRUE(bar->isVisible());
    QStringList titles;
    std::set<QAction*> inbar;
    for (QAction* m : bar->actions()) {
        titles << m->text();
        for (QAction* a : m->menu()->actions()) inbar.insert(a);
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Emulation", "&View", "&Tools", "&Help"}));
    for (QAction* a : w->popupmenu()->actions()) {
        if (!a->isSeparator()) {
            EXPECT_TRUE(inbar.count(a)) << a->text().toStdString() << " is not in the bar";
        }
    }
    EXPECT_EQ(action("Load ROM...")->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(action("Full screen")->shortcut(), QKeySequence(Qt::Key_F11));
}

TEST_F(mainwindow, fullscreenisknowntothedriver) {
    action("Full screen")->trigger();
    EXPECT_TRUE(w->loop().fullscreen);
    EXPECT_FALSE(w->menuBar()->isVisible()) << "full screen shows the picture alone";
    action("System info")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("fullscreen mode: on"), std::string::npos) << boxes[0].text;
    action("Full screen")->trigger();
    EXPECT_FALSE(w->loop().fullscreen);
    EXPECT_TRUE(w->menuBar()->isVisible());
    EXPECT_EQ(w->screenarea()->size(), QSize(480, 432)) << "the picture keeps its size below the bar";
}

// The options dialog's OK in full screen rebuilds the output: it keeps the picture's size as its
// surface, which the screen area scales to the whole screen (a full-screen mode size put the picture
// in a corner of it, and left it there when full screen ended).
TEST_F(mainwindow, optionsappliedinfullscreenkeepthepicturefillingthescreen) {
    w->loop().settings.DDrawFSWidth = "640";
    w->loop().settings.DDrawFSHeight = "480";
    action("Full screen")->trigger();
    QCoreApplication::processEvents();
    w->applystoredsettings(w->loop().settings);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isFullScreen());
    EXPECT_EQ(w->loop().output()->width, 160);
    EXPECT_EQ(w->loop().output()->height, 144);
    action("Full screen")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->loop().output()->width, 160);
    EXPECT_EQ(w->loop().output()->height, 144);
    EXPECT_EQ(w->screenarea()->size(), QSize(480, 432));
}

// The window opens where the last run left it, at its size and in its borderless mode: the next
// start reads them from the settings file the closing window wrote.
TEST_F(mainwindow, placesizeandborderlessmodearekeptacrossruns) {
    yubtest::ttempdir dir;
    const std::filesystem::path file = dir.path / "yub.ini";
    auto run = [&](const std::function<void(TFormmain&)>& use) {
        tsettings s;
        const bool found = readsettingsfile(s, file).found;
        s.WaveOut = false;
        auto win = std::make_unique<TFormmain>();
        win->loop().settings = s;
        win->usesettingsfile(file, s);
        if (found) win->restorewindowplace(); // as the program does
        win->loop().applysettings(true);
        win->show();
        QCoreApplication::processEvents();
        use(*win);
        win->close();
        QCoreApplication::processEvents();
    };
    w.reset();
    QPoint left; // where the window was when the run ended
    run([&](TFormmain& win) {
        EXPECT_EQ(win.scale(), 3) << "a first start opens at the default scale";
        win.setscale(4);
        win.setborderless(true);
        win.move(40, 30);
        QCoreApplication::processEvents();
        left = win.pos();
    });
    run([&](TFormmain& win) {
        EXPECT_EQ(win.scale(), 4);
        EXPECT_EQ(win.screenarea()->size(), QSize(640, 576));
        EXPECT_TRUE(win.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(win.pos(), left);
        win.setborderless(false);
        win.setscale(2);
        win.resize(500, 400 + win.menuBar()->height());
        QCoreApplication::processEvents();
    });
    run([](TFormmain& win) {
        EXPECT_FALSE(win.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(win.screenarea()->size(), QSize(500, 400)) << "a size of the user's own";
        // Leaving full screen gives that size back, as it was kept while full screen lasted.
        win.setfullscreen(true);
        QCoreApplication::processEvents();
        win.setfullscreen(false);
        QCoreApplication::processEvents();
        EXPECT_EQ(win.screenarea()->size(), QSize(500, 400));
    });
}

// "Recent states" lives in the settings file as the recent ROMs do: the next run offers them again.
TEST_F(mainwindow, recentstatesarekeptacrossruns) {
    yubtest::ttempdir dir;
    const std::filesystem::path file = dir.path / "yub.ini";
    auto window = [&] {
        tsettings s;
        readsettingsfile(s, file);
        s.WaveOut = false;
        s.cart.LoadRomWarnings = s.cart.LoadRomErrors = false;
        auto win = std::make_unique<TFormmain>();
        win->loop().settings = s;
        win->loop().programdir = dir.path;
        win->usesettingsfile(file, s);
        win->loop().applysettings(true);
        return win;
    };
    w.reset();
    {
        auto first = window();
        ASSERT_TRUE(first->openrom(countingrom(dir, "count.gb").string()));
        for (int slot : {4, 5}) {
            first->loop().stateslot = slot;
            first->loop().savestateslot();
        }
        first->close();
    }
    auto second = window();
    const std::vector<std::string> recent = second->recentstates().entries();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(std::filesystem::path(recent[0]).filename(), "count.sn5");
    EXPECT_EQ(std::filesystem::path(recent[1]).filename(), "count.sn4");
    w = std::move(second);
    ASSERT_NE(action("count.sn4"), nullptr);
    action("count.sn4")->trigger();
    EXPECT_EQ(w->loop().rompath(), (dir.path / "count.gb").string()) << "the state brings its ROM";
}

TEST_F(mainwindow, badromfileshowsloadingromfailed) {
    const auto file =
        std::filesystem::temp_directory_path() / ("yub-ui-test-bad-" + std::to_string(getpid()) + ".gb");
    std::ofstream(file, std::ios::binary) << "not a cartridge";
    EXPECT_FALSE(w->openrom(file.string()));
    std::filesystem::remove(file);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "loading rom failed");
    EXPECT_FALSE(boxes[0].text.empty());
    // Nothing was loaded: the window still offers to open a ROM.
    EXPECT_TRUE(w->loop().rompath().empty());
    EXPECT_TRUE(w->screenarea()->showhint);
    EXPECT_TRUE(w->recentroms().entries().empty());
}

void key(QWidget* target, QEvent::Type type, int qtkey, Qt::KeyboardModifiers m = Qt::NoModifier,
         bool repeat = false) {
    QKeyEvent e(type, qtkey, m, QString(), repeat);
    QCoreApplication::sendEvent(target, &e);
}

// Keys a laptop has reach what the numeric pad does, the menus show the keys, and a paused game
// steps a frame at a time.
TEST_F(mainwindow, laptopkeysresetfastforwardstepandopenthedebugger) {
    NEED_ROM(acid2());
    yubtest::ttempdir dir;
    w->loop().programdir = dir.path;
    w->setstartfile(acid2().string());
    EXPECT_EQ(action("Save state")->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(action("Load state")->shortcut(), QKeySequence(Qt::Key_F4));
    EXPECT_EQ(action("Pause")->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(action("Save screenshot")->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_EQ(action("Reset")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(action("Fast forward")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Tab));
    int stage = 0;
    bool reset = false, heldfast = false, releasedslow = false, locked = false, unlocked = false;
    int64_t stepped = -1;
    bool debuggershown = false;
    rununtil([&] {
        tsettingsloop& loop = w->loop();
        if (loop.totalframes < 20) return false;
        switch (stage++) {
            case 0:
                QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
                reset = loop.machine().cpu.PC == 0x0100;
                key(w.get(), QEvent::KeyPress, Qt::Key_Tab);
                return false;
            case 1:
                loop.pollinput();
                heldfast = loop.fastforward;
                key(w.get(), QEvent::KeyRelease, Qt::Key_Tab);
                loop.pollinput();
                releasedslow = !loop.fastforward;
                QTest::keyClick(w.get(), Qt::Key_Backtab, Qt::ShiftModifier);
                locked = loop.fastforwardlocked && action("Fast forward")->isChecked();
                QTest::keyClick(w.get(), Qt::Key_Backtab, Qt::ShiftModifier);
                unlocked = !loop.fastforwardlocked;
                return false;
            case 2: {
                // Paused, Ctrl+N runs exactly one frame.
                QTimer::singleShot(100, [&] {
                    const int64_t before = loop.totalframes;
                    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
                    QTimer::singleShot(200, [&, before] {
                        stepped = loop.totalframes - before;
                        action("Pause")->trigger();
                    });
                });
                action("Pause")->trigger();
                return false;
            }
            case 3:
                key(w.get(), QEvent::KeyPress, Qt::Key_F12);
                loop.pollinput();
                key(w.get(), QEvent::KeyRelease, Qt::Key_F12);
                QTest::keyClick(w.get(), Qt::Key_D, Qt::ControlModifier);
                debuggershown = w->debugwindow().isVisible();
                w->debugwindow().cmdrun();
                return false;
            default: return true;
        }
    });
    EXPECT_TRUE(reset) << "Ctrl+R";
    EXPECT_TRUE(heldfast) << "Tab held";
    EXPECT_TRUE(releasedslow);
    EXPECT_TRUE(locked) << "Shift+Tab";
    EXPECT_TRUE(unlocked);
    EXPECT_EQ(stepped, 1) << "Ctrl+N while paused";
    EXPECT_TRUE(std::filesystem::exists(dir.path / "scrnshot" / "yub00001.bmp")) << "F12";
    EXPECT_TRUE(debuggershown) << "Ctrl+D";
}

// On the Super Game Boy a game without its functions still has the console's border, in the window
// as in screenshots.
TEST_F(mainwindow, thesupergameboyshowsitsborderforeverygame) {
    yubtest::ttempdir dir;
    tsettingsloop& loop = w->loop();
    loop.programdir = dir.path;
    loop.settings.cart.LoadRomWarnings = loop.settings.cart.LoadRomErrors = false;
    loop.settings.core.SystemMode = loop.settings.cart.SystemMode = 2;
    loop.applysettings(false);
    ASSERT_TRUE(w->openrom(countingrom(dir, "count.gb").string()));
    EXPECT_EQ(loop.screenwidth(), 256);
    EXPECT_EQ(loop.screenheight(), 224);
    action("1x")->trigger();
    EXPECT_EQ(w->screenarea()->size(), QSize(256, 224));
}

// "Integer scaling" under the window sizes: the output shows whole multiples, and the choice is kept.
TEST_F(mainwindow, integerscalingisamenuchoice) {
    EXPECT_FALSE(action("Integer scaling")->isChecked());
    action("Integer scaling")->trigger();
    EXPECT_TRUE(w->loop().settings.IntegerScale);
    EXPECT_TRUE(w->loop().output()->integerscale);
    EXPECT_TRUE(action("Integer scaling")->isChecked());
    action("Integer scaling")->trigger();
    EXPECT_FALSE(w->loop().output()->integerscale);
}

// Messages over the picture, where full screen shows no caption: a notice for a moment (the state's
// slot said), a mark while paused; none with "OnScreenMessages" off.
TEST_F(mainwindow, messagesshowinthepictureunlessswitchedoff) {
    yubtest::ttempdir dir;
    tsettingsloop& loop = w->loop();
    loop.programdir = dir.path;
    loop.settings.cart.LoadRomWarnings = loop.settings.cart.LoadRomErrors = false;
    ASSERT_TRUE(w->openrom(countingrom(dir, "count.gb").string()));
    action("Full screen")->trigger();
    QLabel* notice = w->picturemessages().noticelabel();
    QLabel* mark = w->picturemessages().indicatorlabel();
    loop.stateslot = 4;
    action("Save state")->trigger();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "state 4 saved");
    EXPECT_TRUE(w->screenarea()->rect().contains(notice->geometry())) << "inside the picture";
    bool pausedmark = false;
    rununtil([&] {
        if (loop.totalframes < 10) return false;
        QTimer::singleShot(100, [&] {
            pausedmark = mark->isVisible() && mark->text() == "paused";
            action("Pause")->trigger();
        });
        action("Pause")->trigger();
        return true;
    });
    EXPECT_TRUE(pausedmark);
    EXPECT_FALSE(mark->isVisible()) << "gone with the pause";
    notice->hide();
    loop.settings.OnScreenMessages = false;
    action("Save state")->trigger();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(caption(), "yub - state saved") << "the caption still says it";
}

TEST_F(mainwindow, keysfeedthekeyboardstate) {
    ASSERT_TRUE(w->active()) << "the offscreen platform did not activate the window";
    auto& keys = w->loop().keyboardevents().keys;
    key(w.get(), QEvent::KeyPress, Qt::Key_S);
    key(w.get(), QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(keys['S'], 1);
    EXPECT_EQ(keys[vk_add], 1);
    EXPECT_EQ(keys[vk_oem_plus], 0);
    key(w.get(), QEvent::KeyRelease, Qt::Key_S);
    EXPECT_EQ(keys['S'], 0);
    // A repeated release (auto-repeat) does not let go of a held key.
    key(w.get(), QEvent::KeyPress, Qt::Key_Right);
    key(w.get(), QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, true);
    EXPECT_EQ(keys[vk_right], 1);

    // Another window takes the focus: every key is let go.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    QCoreApplication::processEvents();
    EXPECT_EQ(keys[vk_add], 0);
    EXPECT_EQ(keys[vk_right], 0);
}

// The pause key (Esc): with "DebugEsc" (the default) it stops the game in the debugger window;
// without it, it pauses the game.
TEST_F(mainwindow, thepausekeystopsinthedebuggerwithdebugesc) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    for (bool debugesc : {true, false}) {
        SCOPED_TRACE(debugesc ? "DebugEsc" : "no DebugEsc");
        w->loop().settings.DebugEsc = debugesc;
        w->setstartfile(rom.string());
        int stage = 0;
        bool stopped = false, paused = false;
        rununtil([&] {
            tsettingsloop& loop = w->loop();
            if (stage == 0 && loop.totalframes >= 5) {
                QApplication::setActiveWindow(w.get());
                key(w.get(), QEvent::KeyPress, Qt::Key_Escape);
                stage = 1;
            } else if (stage == 1 && (w->debugwindow().isstopped() || loop.paused)) {
                stopped = w->debugwindow().isstopped();
                paused = loop.paused;
                key(w.get(), QEvent::KeyRelease, Qt::Key_Escape);
                if (stopped) w->debugwindow().cmdrun();
                if (paused) loop.togglepause();
                return true;
            }
            return false;
        });
        EXPECT_EQ(stopped, debugesc);
        EXPECT_EQ(paused, !debugesc);
        makewindow();
    }
}

// With the menu bar hidden (full screen, the borderless window) its shortcuts still work: F11
// leads out of full screen, Ctrl+O asks for a ROM.
TEST_F(mainwindow, shortcutsworkwhilethemenubarishidden) {
    action("Full screen")->trigger();
    ASSERT_FALSE(w->menuBar()->isVisible());
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_FALSE(w->loop().fullscreen) << "F11 did not leave full screen";
    EXPECT_TRUE(w->menuBar()->isVisible());
    action("Borderless")->trigger();
    ASSERT_FALSE(w->menuBar()->isVisible());
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_TRUE(w->loop().fullscreen) << "F11 did nothing in the borderless window";
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_FALSE(w->loop().fullscreen);
}

TEST_F(mainwindow, menukeyopensthepopupmenu) {
    key(w.get(), QEvent::KeyPress, Qt::Key_Menu);
    EXPECT_TRUE(w->popupmenu()->isVisible());
    w->popupmenu()->hide();
}

TEST_F(mainwindow, windowsizesandfullscreen) {
    for (int n : {1, 4, 3}) {
        action(QString("%1x").arg(n))->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(w->screenarea()->size(), QSize(160 * n, 144 * n));
        EXPECT_TRUE(action(QString("%1x").arg(n))->isChecked());
    }
    action("Full screen")->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_TRUE(action("Full screen")->isChecked());
    EXPECT_FALSE(action("3x")->isChecked());
    // Choosing a size leaves full screen.
    action("2x")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isFullScreen());
    EXPECT_EQ(w->screenarea()->size(), QSize(320, 288));
    action("Borderless")->trigger();
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->isVisible());
}

// The user's way into the debugger: the popup menu opens its window, the running game stops there,
// and "Run" lets it go on.
TEST_F(mainwindow, thedebuggerentrystopsthegameinthedebuggerwindow) {
    NEED_ROM(acid2());
    w->setstartfile(acid2().string());
    int stage = 0;
    int64_t frames = 0;
    std::string stoppedcaption;
    rununtil([&] {
        tsettingsloop& loop = w->loop();
        TFormdebugger& dbg = w->debugwindow();
        if (stage == 0 && loop.totalframes >= 10) {
            action("Debugger")->trigger();
            stage = 1;
        } else if (stage == 1 && dbg.isstopped()) {
            EXPECT_TRUE(dbg.isVisible());
            EXPECT_EQ(dbg.codeview()->cursoraddress(), dbg.currentpc);
            stoppedcaption = caption();
            // A stop asked by the user has no reason to show: the window's title and the ROM.
            EXPECT_EQ(dbg.windowTitle().toStdString(), "yub debugger - " + std::string(loop.rompath()));
            frames = loop.totalframes;
            dbg.cmdrun();
            stage = 2;
        } else if (stage == 2 && loop.totalframes > frames + 10) {
            return true;
        }
        return false;
    });
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(stoppedcaption, "yub (debugging)");
}

// Started with nothing to load, the window runs the demo: its picture instead of the hint, a
// caption that says so, the keyboard moving its sprite; no box, no recent-list entry, no file
// written. A ROM opened afterwards replaces it.
// "Record video" while the demo runs records the demo's frames (it wrote a 224-byte file of none).
TEST_F(mainwindow, thedemoisrecordedlikeagame) {
    yubtest::ttempdir dir;
    w->loop().programdir = dir.path;
    w->loop().settings.RecordPrefix = "rec";
    w->setdemo(demorom());
    rununtil([&] {
        const int64_t f = w->loop().totalframes;
        if (f == 10 && !w->loop().settings.RecordAVI) action("Record video")->trigger();
        return f >= 80;
    });
    std::vector<std::filesystem::path> avis;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().extension() == ".avi") avis.push_back(e.path());
    ASSERT_EQ(avis.size(), 1u);
    EXPECT_GT(std::filesystem::file_size(avis[0]), 30u * 160 * 144 * 3) << "thirty frames or more";
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

// A first start with a standard game controller plugged in: joypad 1 is on it with no settings
// written by hand; its D-pad moves the demo's sprite, its left stick too, and its right face
// button is A.
TEST_F(mainwindow, afirststartplayswithagamecontrollerpluggedin) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_TRUE(pad);
    // As the program starts: the default settings, the SDL controllers.
    w.reset();
    w = std::make_unique<TFormmain>();
    w->loop().settings.WaveOut = false;
    w->loop().controllerfactory = sdljoyfactory();
    w->loop().applysettings(true);
    w->loop().setupinput();
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    w->setdemo(demorom());
    const auto spritex = [&] { return int(w->loop().machine().debugread(0xFE01)); };
    const auto shown = [&](uint16_t at, size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) t += char(w->loop().machine().debugread(uint16_t(at + i)));
        return t;
    };
    int stage = 0, x0 = 0, x1 = 0, x2 = 0;
    std::string named;
    rununtil([&] {
        const int64_t f = w->loop().totalframes;
        if (stage == 0 && f >= 30) {
            x0 = spritex();
            SDL_JoystickSetVirtualButton(pad, 14, 1); // D-pad right
            stage = 1;
        } else if (stage == 1 && f >= 60) {
            x1 = spritex();
            SDL_JoystickSetVirtualButton(pad, 14, 0);
            SDL_JoystickSetVirtualAxis(pad, 0, 32767); // left stick right
            stage = 2;
        } else if (stage == 2 && f >= 90) {
            x2 = spritex();
            SDL_JoystickSetVirtualAxis(pad, 0, 0);
            SDL_JoystickSetVirtualButton(pad, 1, 1); // east face button
            stage = 3;
        } else if (stage == 3 && f >= 100) {
            named = shown(0x9961, 1);
            SDL_JoystickSetVirtualButton(pad, 1, 0);
            return true;
        }
        return false;
    });
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    EXPECT_GT(x1, x0 + 10) << "the D-pad moves the sprite";
    EXPECT_GT(x2, x1 + 10) << "the left stick moves it too";
    EXPECT_EQ(named, "A") << "the right face button is A";
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
}

TEST_F(mainwindow, withoutaromthedemorunsuntilaromisopened) {
    yubtest::ttempdir dir;
    w->loop().programdir = dir.path;
    w->setdemo(demorom());
    const auto tilemap = [&](uint16_t at, size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) t += char(w->loop().machine().debugread(uint16_t(at + i)));
        return t;
    };
    const auto spritex = [&] { return w->loop().machine().debugread(0xFE01); };
    std::string shown, title;
    bool hint = true;
    int stage = 0, startx = 0, movedx = 0;
    QImage shot;
    rununtil([&] {
        tsettingsloop& loop = w->loop();
        if (stage == 0 && loop.totalframes >= 30) {
            shown = caption();
            hint = w->screenarea()->showhint;
            title = tilemap(0x9826, 8);
            shot = w->grab().toImage();
            startx = spritex();
            key(w.get(), QEvent::KeyPress, Qt::Key_Right);
            stage = 1;
        } else if (stage == 1 && loop.totalframes >= 60) {
            movedx = spritex();
            key(w.get(), QEvent::KeyRelease, Qt::Key_Right);
            return true;
        }
        return false;
    });
    EXPECT_EQ(shown, "yub - demo");
    EXPECT_FALSE(hint);
    EXPECT_EQ(title, "YUB DEMO");
    expectgamepicture(shot);
    EXPECT_GT(movedx, startx + 10) << "the right cursor key moves the sprite";
    EXPECT_TRUE(w->loop().demorunning());
    EXPECT_TRUE(w->loop().rompath().empty());
    EXPECT_TRUE(w->recentroms().entries().empty());
    EXPECT_TRUE(boxes.empty()) << boxes[0].caption << ": " << boxes[0].text;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "no battery, state or settings file";
    EXPECT_FALSE(action("Save state")->isEnabled()) << "the demo has no file to keep states beside";

    w->loop().settings.cart.LoadRomWarnings = w->loop().settings.cart.LoadRomErrors = false;
    ASSERT_TRUE(w->openrom(countingrom(dir, "count.gb").string()));
    EXPECT_FALSE(w->loop().demorunning());
    EXPECT_NE(caption(), "yub - demo");
    EXPECT_EQ(w->recentroms().entries().size(), 1u);
}

} // namespace

// A program that counts frames at 0xC000: waits for line 144, counts, waits for it to pass.
std::vector<uint8_t> framecounter() {
    std::vector<uint8_t> rom = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    const uint8_t code[] = {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA, 0x21, 0x00, 0xC0,
                            0x34, 0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA, 0x18, 0xEE};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

// Held, the rewind key (Backspace) runs the game back a frame a frame; let go, it plays on from
// there.
TEST_F(mainwindow, therewindkeyheldrunsthegameback) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("count.gb", framecounter());
    w->setstartfile(rom.string());
    tsettingsloop& loop = w->loop();
    int stage = 0, before = 0, back = 0, after = 0;
    int64_t at = 0;
    const auto count = [&] { return int(loop.machine().debugread(0xC000)); };
    rununtil([&] {
        if (stage == 0 && loop.totalframes >= 150) {
            before = count();
            at = loop.totalframes;
            key(w.get(), QEvent::KeyPress, Qt::Key_Backspace);
            stage = 1;
        } else if (stage == 1 && loop.totalframes >= at + 60) {
            EXPECT_TRUE(loop.rewinding());
            back = count();
            at = loop.totalframes;
            key(w.get(), QEvent::KeyRelease, Qt::Key_Backspace);
            stage = 2;
        } else if (stage == 2 && loop.totalframes >= at + 30) {
            after = count();
            return true;
        }
        return false;
    });
    EXPECT_FALSE(loop.rewinding());
    // 60 frames back (a few more or less where the loop's timer met the frames), then on again.
    EXPECT_GT(before, 100);
    EXPECT_LE(back, before - 50) << before;
    EXPECT_GE(back, before - 70) << before;
    EXPECT_GE(after, back + 25) << back;
    EXPECT_TRUE(boxes.empty());
}

// The menu's "Rewind" runs back while checked; "Keep history for rewind" is the setting that
// switches the history off.
TEST_F(mainwindow, rewindmenuentries) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("count.gb", framecounter());
    w->setstartfile(rom.string());
    tsettingsloop& loop = w->loop();
    int stage = 0, before = 0, back = 0;
    int64_t at = 0;
    bool rewindoffered = false;
    rununtil([&] {
        if (stage == 0 && loop.totalframes >= 100) {
            before = loop.machine().debugread(0xC000);
            at = loop.totalframes;
            QAction* rewind = action("Rewind");
            rewindoffered = rewind && rewind->isEnabled();
            if (rewind) rewind->trigger();
            stage = 1;
        } else if (stage == 1 && loop.totalframes >= at + 30) {
            back = loop.machine().debugread(0xC000);
            action("Rewind")->trigger();
            EXPECT_FALSE(loop.rewinding());
            // A reset leaves nothing to go back to.
            EXPECT_GT(loop.rewinder().reach(), 0);
            action("Reset")->trigger();
            EXPECT_EQ(loop.rewinder().reach(), 0);
            action("Keep history for rewind")->trigger();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(rewindoffered);
    EXPECT_LT(back, before - 20);
    EXPECT_FALSE(loop.settings.Rewind);
    EXPECT_FALSE(loop.rewinder().enabled());
    EXPECT_FALSE(action("Rewind")->isEnabled());
    EXPECT_FALSE(action("Keep history for rewind")->isChecked());
}
