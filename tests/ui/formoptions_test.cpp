// The options dialog: controls bound to settings by their names, opened from the popup menu, its
// values reaching the driver and the settings file, the joypad keys edited there, and values no
// setting takes refused with a box.
#include "driver/sdljoy.h"
#include "settings/settingsfile.h"
#include "settings/settingsloop.h"
#include "tempdir.h"
#include "ui/formgbcolors.h"
#include "ui/formmain.h"
#include "ui/formoptions.h"
#include "ui/gfxqtoutputs.h"
#include "ui/inputbox.h"
#include "ui/messagebox.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <SDL.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace yub;

namespace {

template <class T> T* control(QWidget* in, const char* name) {
    T* c = in->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

TEST(SettingsBinding, ControlsBindByNameIgnoringCaseAndByType) {
    QWidget root;
    auto* sramd = new QCheckBox(&root);
    sramd->setObjectName("checkemulatesramd");
    auto* wrongtype = new QCheckBox(&root);
    wrongtype->setObjectName("CheckVolume"); // a number, not a switch
    auto* misspelt = new QLineEdit(&root);
    misspelt->setObjectName("EditRomDri");
    auto* romdir = new QLineEdit(&root);
    romdir->setObjectName("EditRomDir");
    auto* doubler = new QComboBox(&root);
    doubler->setObjectName("ComboStrDoubler");
    doubler->addItems({"off", "Blocky", "hq2x"});
    auto* bpp = new QComboBox(&root);
    bpp->setObjectName("ComboIntbpp");
    bpp->addItems({"auto", "8", "16", "24", "32"});
    auto* volume = new QSlider(&root);
    volume->setObjectName("TrackVolume");
    volume->setRange(0, 100);
    QRadioButton* modes[3];
    for (int i = 0; i < 3; ++i) {
        modes[i] = new QRadioButton(&root);
        modes[i]->setObjectName(QString("RadioPDMode%1").arg(i));
    }
    modes[2]->setProperty("tag", 7); // the tag, not the digit, is the value
    auto* radioofnumberwithcontrol = new QRadioButton(&root);
    radioofnumberwithcontrol->setObjectName("RadioVolume1");

    tsettingsbinding b(&root);
    EXPECT_EQ(b.bound().size(), 8u);
    b.unmatched.sort();
    EXPECT_EQ(b.unmatched, (QStringList{"CheckVolume", "EditRomDri", "RadioVolume1"}));

    tsettings s;
    s.cart.EmulateSramD = false;
    s.RomDir = "/roms";
    s.Doubler = "blocky";
    s.bpp = 3;
    s.Volume = 42;
    s.PDMode = 7;
    b.show(s);
    EXPECT_FALSE(sramd->isChecked());
    EXPECT_EQ(romdir->text(), "/roms");
    EXPECT_EQ(doubler->currentText(), "Blocky") << "the item with equal text, ignoring case";
    EXPECT_EQ(bpp->currentIndex(), 3);
    EXPECT_EQ(volume->value(), 42);
    EXPECT_TRUE(modes[2]->isChecked());
    EXPECT_EQ(romdir->maxLength(), 255);

    sramd->setChecked(true);
    romdir->setText("/games");
    doubler->setCurrentIndex(2);
    bpp->setCurrentIndex(4);
    volume->setValue(7);
    modes[1]->setChecked(true);
    b.apply(s);
    EXPECT_TRUE(s.cart.EmulateSramD);
    EXPECT_EQ(s.RomDir, "/games");
    EXPECT_EQ(s.Doubler, "hq2x");
    EXPECT_EQ(s.bpp, 4);
    EXPECT_EQ(s.Volume, 7);
    EXPECT_EQ(s.PDMode, 1);
}

class optionsdialog : public testing::Test {
  protected:
    void SetUp() override {
        registerqtoutputs();
        previous = setmessageboxhook([this](const std::string& text, const std::string& caption, int) {
            boxes.push_back(caption + ": " + text);
            return int(id_ok);
        });
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        w->usesettingsfile(dir.path / "yub.ini", w->loop().settings);
        w->loop().applysettings(true);
    }
    void TearDown() override {
        w.reset();
        setmessageboxhook(previous);
    }

    // Opens the dialog with "Options..." of the popup menu and runs edit on it while it is open.
    void withdialog(const std::function<void(TFormoptions&)>& edit) {
        QAction* options = nullptr;
        for (QAction* a : w->popupmenu()->actions())
            if (a->text() == "Options...") options = a;
        ASSERT_NE(options, nullptr);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* d = w->findChild<TFormoptions*>();
            if (!d) return;
            ran = true;
            edit(*d);
            if (d->isVisible()) d->reject();
        });
        options->trigger();
        EXPECT_TRUE(ran) << "the dialog did not open";
    }

    std::string inifile() const {
        std::ifstream f(dir.path / "yub.ini", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    yubtest::ttempdir dir;
    std::unique_ptr<TFormmain> w;
    std::vector<std::string> boxes;
    tmessageboxhook previous;
};

TEST_F(optionsdialog, EveryNamedControlBindsToASetting) {
    withdialog([](TFormoptions& d) {
        EXPECT_TRUE(d.binding().unmatched.isEmpty()) << d.binding().unmatched.join(", ").toStdString();
        std::set<std::string> bound;
        for (const auto& b : d.binding().bound()) bound.insert(b.entry->name);
        for (const char* name :
             {"Pitch", "JoyKbFocus", "DDrawBB", "bpp", "ReflectorColor", "DDrawFSHz", "SystemMode", "PDMode",
              "UninitedWRAM", "Border", "StateRomPath", "StateForm2"})
            EXPECT_TRUE(bound.count(name)) << name;
    });
}

TEST_F(optionsdialog, AppliedValuesReachTheDriverAndTheFile) {
    withdialog([](TFormoptions& d) {
        control<QCheckBox>(&d, "CheckPitch")->setChecked(true);
        control<QComboBox>(&d, "ComboStrDoubler")->setCurrentText("blocky");
        control<QComboBox>(&d, "ComboIntDDrawBB")->setCurrentIndex(0);
        control<QRadioButton>(&d, "RadioSystemMode1")->setChecked(true);
        control<QRadioButton>(&d, "Rate22050")->setChecked(true);
        control<QLineEdit>(&d, "SpeedFps")->setText("119.455");
        control<QLineEdit>(&d, "EditReflectorColor")->setText("FFFFFF");
        // Joypad 2, function B: select the row and press Z.
        d.selectjoypad(1);
        auto* keys = control<QTableWidget>(&d, "KeyTable");
        keys->selectRow(fn_b);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
        QApplication::sendEvent(keys, &press);
        EXPECT_EQ(keys->item(fn_b, 1)->text(), "Z");
        keys->selectRow(fn_a);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(keys, &del);
        EXPECT_TRUE(d.applychanges());
    });
    const tsettings& active = w->loop().settings;
    EXPECT_TRUE(active.Pitch);
    EXPECT_EQ(active.Doubler, "blocky");
    EXPECT_EQ(active.DDrawBB, 0);
    EXPECT_EQ(active.core.SystemMode, 1);
    EXPECT_EQ(active.cart.SystemMode, 1);
    EXPECT_EQ(active.Samplerate, 22050);
    EXPECT_NEAR(active.Speed, 2.0, 1e-4);
    EXPECT_EQ(active.keys.keys[1][fn_b], 'Z');
    EXPECT_EQ(active.keys.keys[1][fn_a], -1);
    EXPECT_EQ(w->storedsettings().Doubler, "blocky");
    EXPECT_EQ(w->loop().renderer().scheme.lcdoff, std::optional<uint32_t>(0xFFFFFF));
    const std::string file = inifile();
    EXPECT_NE(file.find("\r\nPitch=1\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nSamplerate=22050\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nJoypad1=31323334FF5A"), std::string::npos) << "A unassigned, B on Z";
    EXPECT_TRUE(boxes.empty());
}

// The joypad page lists the game controllers by name, and a button pressed on the chosen one while a
// function's row is selected binds that button; applied, the binding reaches the driver and the file.
TEST_F(optionsdialog, AControllerIsChosenByNameAndAButtonPressBindsIt) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    w->loop().controllerfactory = sdljoyfactory();
    w->loop().controllernames = sdljoynames;
    withdialog([&](TFormoptions& d) {
        auto* choice = control<QComboBox>(&d, "ControllerChoice");
        EXPECT_EQ(choice->currentText(), "the first one connected") << "joypad 1's default";
        const int named = choice->findText("1: Virtual Controller");
        ASSERT_GE(named, 0);
        choice->setCurrentIndex(named);
        emit choice->activated(named);
        auto* keys = control<QTableWidget>(&d, "KeyTable");
        EXPECT_EQ(keys->item(fn_a, 2)->text(), "button 2") << "the right face button";
        keys->selectRow(fn_b);
        d.pollcontroller();                      // opens the controller: what is held now is no press
        SDL_JoystickSetVirtualButton(pad, 3, 1); // the north face button
        d.pollcontroller();
        SDL_JoystickSetVirtualButton(pad, 3, 0);
        EXPECT_EQ(keys->item(fn_b, 2)->text(), "button 4");
        EXPECT_TRUE(d.applychanges());
    });
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    EXPECT_EQ(w->loop().settings.keys.joysticknum[0], 1);
    EXPECT_EQ(w->loop().settings.keys.keys[0][inputfunctioncount + fn_b], ci_north);
    EXPECT_NE(inifile().find("\r\nJoystickNum0=1\r\n"), std::string::npos);
}

// A key another function or the window already holds is refused, naming its holder; a free key
// is taken and the message goes.
TEST_F(optionsdialog, AKeyAlreadyBoundIsRefusedWithTheCommandThatHoldsIt) {
    withdialog([](TFormoptions& d) {
        auto* keys = control<QTableWidget>(&d, "KeyTable");
        auto* message = control<QLabel>(&d, "KeyMessage");
        auto press = [&](int row, int qtkey) {
            keys->selectRow(row);
            QKeyEvent e(QEvent::KeyPress, qtkey, Qt::NoModifier);
            QApplication::sendEvent(keys, &e);
            return keys->item(row, 1)->text().toStdString();
        };
        const struct {
            int pad, row, key;
            const char* kept;
            const char* says;
        } cases[] = {
            {0, fn_a, Qt::Key_F2, "S", "F2 is already the key of \"quick save\""},
            {0, fn_b, Qt::Key_F11, "A", "F11 is already the key of \"Full screen\""},
            {1, fn_a, Qt::Key_Left, "5", "Left is already the key of \"left\" of joypad 1"},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.says);
            d.selectjoypad(k.pad);
            EXPECT_EQ(press(k.row, k.key), k.kept);
            EXPECT_EQ(message->text().toStdString().rfind(k.says, 0), 0u) << message->text().toStdString();
        }
        d.selectjoypad(0);
        EXPECT_EQ(press(fn_a, Qt::Key_K), "K");
        EXPECT_TRUE(message->text().isEmpty());
    });
}

// The "GB Colors" page: a built-in scheme chosen from the list, one group's shade edited, the middle
// shades interpolated and the result saved under a name; applied, the renderer draws in them and
// the file keeps the scheme.
TEST_F(optionsdialog, TheMonochromeColoursAreChosenEditedAndSaved) {
    const tinputboxhook previousinput =
        setinputboxhook([](const std::string&, const std::string& prompt, const std::string&) {
            EXPECT_EQ(prompt, "enter name of color scheme");
            return std::optional<std::string>("mine");
        });
    withdialog([](TFormoptions& d) {
        auto* page = d.findChild<TGbcolorspage*>();
        ASSERT_NE(page, nullptr);
        auto* list = control<QListWidget>(&d, "SchemeList");
        ASSERT_EQ(list->count(), 12) << "the built-in schemes";
        const auto grey = list->findItems("grey", Qt::MatchExactly);
        ASSERT_EQ(grey.size(), 1);
        list->setCurrentItem(grey[0]);
        EXPECT_EQ(control<QPushButton>(&d, "Shade0")->text(), "#E8E8E8");
        EXPECT_EQ(page->colors()[12], 0xE8E8E8u) << "all groups";
        page->selectgroup(3); // OBP0
        page->setshade(0, 0xFF0000);
        EXPECT_EQ(page->colors()[8], 0xFF0000u);
        EXPECT_EQ(page->colors()[0], 0xE8E8E8u) << "BG untouched";
        page->selectgroup(0);
        page->setshade(3, 0x000000);
        page->interpolate();
        EXPECT_EQ(page->colors()[1], 0x9A9A9Au) << "(0 + 2 x E8) / 3";
        EXPECT_EQ(page->colors()[2], 0x4D4D4Du);
        control<QPushButton>(&d, "SchemeAdd")->click();
        EXPECT_EQ(list->count(), 13);
        EXPECT_FALSE(control<QLabel>(&d, "SchemePreview")->pixmap().isNull());
        EXPECT_TRUE(d.applychanges());
    });
    setinputboxhook(previousinput);
    const auto& scheme = w->loop().renderer().scheme.colors;
    EXPECT_EQ(scheme[0], 0xE8E8E8u);
    EXPECT_EQ(scheme[1], 0x9A9A9Au);
    EXPECT_EQ(scheme[8], 0xFF0000u);
    const std::string file = inifile();
    EXPECT_NE(file.find("\r\nColor1=9A9A9A\r\n"), std::string::npos);
    EXPECT_NE(file.find(".mine\r\n"), std::string::npos) << "the saved scheme, by name";
    EXPECT_NE(file.find("ColorScheme=E8E8E8."), std::string::npos) << "the built-in ones saved with it";
}

// The checks and the debug messages are switched in the dialog: applied, they reach the debugger
// and the file, and "debug mode" is on.
TEST_F(optionsdialog, TheExceptionsAndDebuggerPagesSwitchTheChecksAndMessages) {
    EXPECT_FALSE(w->loop().debugger().debugmode());
    withdialog([](TFormoptions& d) {
        for (const char* name : {"CheckDebugEcho", "CheckDebugVRAMbreak", "CheckDebugWRAMbreak",
                                 "CheckDebugSrcBrk", "CheckDebugMsgWindow"})
            control<QCheckBox>(&d, name)->setChecked(true);
        control<QCheckBox>(&d, "CheckDebugEsc")->setChecked(false);
        EXPECT_TRUE(d.applychanges());
    });
    const tdebugsettings& d = w->loop().debugger().settings;
    EXPECT_TRUE(d.DebugEcho && d.DebugVRAMbreak && d.DebugWRAMbreak && d.DebugSrcBrk && d.DebugMsgWindow);
    EXPECT_TRUE(w->loop().debugger().debugmode());
    EXPECT_FALSE(w->loop().settings.DebugEsc);
    const std::string file = inifile();
    for (const char* line : {"\r\nDebugEcho=1\r\n", "\r\nDebugWRAMbreak=1\r\n", "\r\nDebugMsgWindow=1\r\n",
                             "\r\nDebugEsc=0\r\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
}

TEST_F(optionsdialog, TheRealityModeForcesTheAccuracySwitchesWhenApplied) {
    for (int mode : {1, 0}) {
        withdialog([&](TFormoptions& d) {
            EXPECT_EQ(control<QCheckBox>(&d, "CheckEmulateSramD")->isEnabled(), mode == 0) << "as opened";
            control<QRadioButton>(&d, mode ? "RadioPDMode1" : "RadioPDMode0")->setChecked(true);
            auto* sramd = control<QCheckBox>(&d, "CheckEmulateSramD");
            EXPECT_EQ(sramd->isEnabled(), mode == 1) << "the switches count only while troubleshooting";
            sramd->setChecked(false);
            EXPECT_TRUE(d.applychanges());
        });
        EXPECT_EQ(w->loop().settings.cart.EmulateSramD, mode == 0) << mode;
    }
}

TEST_F(optionsdialog, ValuesNoSettingTakesAreRefusedWithABox) {
    struct row {
        const char* control;
        const char* text;
        const char* box;
    };
    for (const row& r : std::initializer_list<row>{
             {"CustomRate", "0", "error: Sample rate: give a rate from 8000 to 192000."},
             {"CustomRate", "-44100", "error: Sample rate: give a rate from 8000 to 192000."},
             {"CustomRate", "lots", "error: Sample rate: give a rate from 8000 to 192000."},
             {"SpeedFps", "fast", "error: Speed: give the frames per second (0 for the console's own rate)."},
             {"SpeedFps", "-60", "error: Speed: give the frames per second (0 for the console's own rate)."},
             {"FastForwardSpeed", "0", "error: Fast forward: give a speed above 0 and at most 100."},
         }) {
        SCOPED_TRACE(std::string(r.control) + "=" + r.text);
        boxes.clear();
        withdialog([&](TFormoptions& d) {
            control<QRadioButton>(&d, "RateCustom")->setChecked(true);
            control<QLineEdit>(&d, "CustomRate")->setText("32000");
            control<QLineEdit>(&d, r.control)->setText(r.text);
            control<QCheckBox>(&d, "CheckPitch")->setChecked(true);
            EXPECT_FALSE(d.applychanges());
        });
        EXPECT_EQ(boxes, std::vector<std::string>{r.box});
        EXPECT_FALSE(w->loop().settings.Pitch) << "nothing applied";
        EXPECT_EQ(w->loop().settings.Samplerate, 44100);
    }
}

TEST_F(optionsdialog, AMissingSaveFolderIsNamedWhenApplied) {
    withdialog([&](TFormoptions& d) {
        control<QLineEdit>(&d, "EditSaveRamDir")->setText((dir.path / "nowhere").c_str());
        EXPECT_TRUE(d.applychanges());
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Warning: Save path \"" + (dir.path / "nowhere").string() +
                  "\" does not exist. Your save files will not be saved until you change this in the "
                  "settings.");
}

// The settings file keeps the recent ROMs: a loaded ROM goes to the top of the list, the file
// is written at once, and a window made from that file offers the same list.
TEST_F(optionsdialog, TheRecentRomListIsKeptInTheSettingsFile) {
    w->addrecent((dir.path / "a.gb").string());
    w->addrecent((dir.path / "b.gb").string());
    w->addrecent((dir.path / "a.gb").string());
    EXPECT_NE(inifile().find("\r\nRecent0=" + (dir.path / "a.gb").string() +
                             "\r\nRecent1=" + (dir.path / "b.gb").string() + "\r\nRecent2=\r\n"),
              std::string::npos);
    tsettings stored;
    readsettingsfile(stored, dir.path / "yub.ini");
    TFormmain again;
    again.usesettingsfile(dir.path / "yub.ini", stored);
    EXPECT_EQ(again.recentroms().entries(), w->recentroms().entries());

    w->loop().settings.RecentFrozen = true;
    w->addrecent((dir.path / "c.gb").string());
    EXPECT_EQ(w->recentroms().entries().size(), 2u) << "a frozen list takes no new entry";
}

} // namespace
