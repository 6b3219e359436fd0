// The I/O map on the program's machine: edits land as a program's writes would, the switch
// "Registers can be edited" guards every control, and the worked-out figures.
#include "cart/romload.h"
#include "cartfixture.h"
#include "core/gb.h"
#include "debugger/iomapunits.h"
#include "settings/settingsloop.h"
#include "sound/gbsound.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/formiomap.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/inputbox.h"
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace yub;

namespace {

class iomap : public testing::Test {
  protected:
    void SetUp() override {
        registerqtoutputs();
        previousinput = setinputboxhook([this](const std::string&, const std::string&,
                                               const std::string& proposed) -> std::optional<std::string> {
            proposals.push_back(proposed);
            return answer;
        });
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        w->loop().applysettings(true);
        rom = carttest::makerom(0x01, 0x02, 0x00); // MBC1, running "jr $"
        rom[0x100] = 0x18, rom[0x101] = 0xFE;
        carttest::fixchecksums(rom);
        ASSERT_TRUE(w->openrom(dir.file("game.gb", rom).string()));
        map().show();
        map().activateWindow();
    }
    void TearDown() override {
        map().hide();
        w.reset();
        setinputboxhook(previousinput);
    }
    TFormiomap& map() { return w->debugwindow().iomapwindow(); }
    tgb& gb() { return w->loop().machine(); }
    // Types into a box as the user does: the text, then Enter.
    void type(const QString& label, const QString& text) {
        tioedit* e = map().edit(label);
        ASSERT_NE(e, nullptr) << label.toStdString();
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    QString shown(const QString& label) { return map().edit(label)->text(); }

    carttest::ttempdir dir;
    std::vector<uint8_t> rom;
    std::unique_ptr<TFormmain> w;
    std::optional<std::string> answer;
    std::vector<std::string> proposals;
    tinputboxhook previousinput;
};

// The window fits the screen it opens on and can be made smaller than its groups: they scroll (it
// was a fixed 923x1061, its bottom off a 1080-line screen).
TEST_F(iomap, OpensWithinTheScreenAndCanBeMadeSmaller) {
    const QRect screen = map().screen()->availableGeometry();
    EXPECT_LE(map().height(), screen.height());
    EXPECT_LE(map().width(), screen.width());
    map().resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(map().size(), QSize(400, 300));
    // The groups are all still there, reached by scrolling.
    EXPECT_NE(map().edit("FF40 LCDC"), nullptr);
    EXPECT_NE(map().edit("wave"), nullptr);
}

TEST_F(iomap, RegisterEditsGiveTheStateAProgramsWritesGive) {
    // A second machine, as the first was made, takes the same values through its bus.
    std::string messages;
    auto cart = loadromfile(dir.path / "game.gb", messages);
    ASSERT_TRUE(cart) << messages;
    tgb program;
    program.settings = gb().settings;
    program.attachcart(std::move(cart));
    program.poweron();
    ASSERT_EQ(program.lcd.LCDC, gb().lcd.LCDC);

    const std::pair<const char*, uint8_t> edits[] = {
        {"FF40 LCDC", 0x11}, {"FF40 LCDC", 0x91}, {"FF07 TAC", 0x05}, {"FF06 TMA", 0x80},
        {"FFFF IE", 0x1F},   {"FF47 BGP", 0xE4},  {"FF26 ON", 0x00},
    };
    for (const auto& [label, value] : edits) {
        type(label, QString("%1").arg(value, 2, 16, QChar('0')));
        program.writemem(uint16_t(QString(label).left(4).toUInt(nullptr, 16)), value);
        EXPECT_EQ(shown(label).toUInt(nullptr, 16),
                  program.debugread(uint16_t(QString(label).left(4).toUInt(nullptr, 16))))
            << label;
    }
    EXPECT_EQ(gb().lcd.LCDC, program.lcd.LCDC);
    EXPECT_EQ(gb().lcd.STAT, program.lcd.STAT);
    EXPECT_EQ(gb().lcd.lcdstate, program.lcd.lcdstate);
    EXPECT_EQ(gb().timer.TAC, program.timer.TAC);
    EXPECT_EQ(gb().timer.timashift, program.timer.timashift);
    EXPECT_EQ(gb().timer.TMA, program.timer.TMA);
    EXPECT_EQ(gb().irq.IE, program.irq.IE);
    EXPECT_EQ(gb().lcd.BGP, program.lcd.BGP);
    EXPECT_EQ(gb().debugread(0xFF26), program.debugread(0xFF26));
    // The LCDC boxes and texts follow the register.
    EXPECT_TRUE(map().check("b7 LCD")->isChecked());
    EXPECT_TRUE(map().check("b4 CHR")->isChecked());
    EXPECT_EQ(map().figure("LCDC4")->text(), "8000-8fff");
    EXPECT_EQ(map().figure("LCDC3")->text(), "9800-9bff");
}

TEST_F(iomap, WithoutRegClickNothingChanges) {
    w->loop().settings.RegClick = false;
    const uint8_t lcdc = gb().debugread(0xFF40);
    type("FF40 LCDC", "11");
    EXPECT_EQ(gb().debugread(0xFF40), lcdc);
    EXPECT_EQ(shown("FF40 LCDC").toUInt(nullptr, 16), lcdc);
    QCheckBox* halted = map().check("halted");
    halted->click();
    EXPECT_FALSE(gb().cpu.HALT);
    EXPECT_FALSE(halted->isChecked());
    // With it on, the same click halts the CPU.
    w->loop().settings.RegClick = true;
    halted->click();
    EXPECT_TRUE(gb().cpu.HALT);
    // "b2 LY=LYC" is the hardware's: never changed.
    QCheckBox* coincidence = map().check("b2 LY=LYC");
    const bool before = coincidence->isChecked();
    coincidence->click();
    EXPECT_EQ(coincidence->isChecked(), before);
    EXPECT_EQ(bool(gb().debugread(0xFF41) & 4), before);
}

TEST_F(iomap, TheWavePatternNeedsAllItsDigits) {
    const std::string digits = "0123456789ABCDEFFEDCBA9876543210";
    type("wave", QString::fromStdString(digits.substr(0, 31)));
    EXPECT_NE(gb().sound->wave[15], 0x10);
    type("wave", "01234567 89ABCDEF FEDCBA98 76543210");
    EXPECT_EQ(gb().sound->wave[0], 0x01);
    EXPECT_EQ(gb().sound->wave[15], 0x10);
    EXPECT_EQ(shown("wave"), "01234567 89ABCDEF FEDCBA98 76543210");
}

TEST_F(iomap, TimerAndMbcGroups) {
    type("FF07 TAC", "05");
    EXPECT_EQ(map().check("running")->text(), "running");
    EXPECT_EQ(shown("TAC&3"), "1");
    EXPECT_EQ(map().figure("timer rate")->text(), "256kiHz 4clks");
    EXPECT_EQ(timerratetext(0x05, true), "512kiHz 4clks");
    EXPECT_EQ(timerratetext(0x04, false), "4kiHz 256clks");
    type("TAC&3", "2");
    EXPECT_EQ(gb().timer.TAC & 3, 2);
    map().check("running")->click();
    EXPECT_EQ(gb().timer.TAC & 4, 0);
    EXPECT_EQ(map().check("running")->text(), "stopped");
    // The bank as the cartridge maps it; the MBC1 mode as a program sets it.
    type("ROM", "5");
    EXPECT_EQ(gb().debugread(0x4000), 5); // the page tag of bank 5
    EXPECT_TRUE(map().check("mbc1mode")->isEnabled());
    map().check("mbc1mode")->click();
    EXPECT_TRUE(dynamic_cast<tcartmbcbase*>(gb().cart())->mbc1mode);
}

TEST_F(iomap, TheUserCounterCountsFromTheValueGiven) {
    answer = "0";
    w->debugwindow().action("Set user clocks counter")->trigger();
    EXPECT_EQ(map().figure("Joypad")->text(), "0");
    const uint32_t units = gb().runframe();
    map().updateiomap();
    EXPECT_EQ(map().figure("Joypad")->text(), QString::number(units % 35112));
    answer = "12x"; // not a number: the counter keeps its value
    const QString before = map().figure("Joypad")->text();
    w->debugwindow().action("Set user clocks counter")->trigger();
    EXPECT_EQ(proposals.back(), before.toStdString());
    EXPECT_EQ(map().figure("Joypad")->text(), before);
}

TEST(iomapunits, LinesAndInterrupts) {
    EXPECT_EQ(unitsuntilline(144, 0), 144 * 228);
    EXPECT_EQ(unitsuntilline(0, 0), 34888);
    EXPECT_EQ(unitsuntilline(10, 11 * 228), 10 * 228 - 11 * 228 + 35112); // already past: next frame
    tgb gb;
    gb.poweron();
    gb.lcd.STAT = (gb.lcd.STAT & ~0x78u) | 0x40; // LY=LYC only
    gb.lcd.LYC = 200;                            // a line the LCD never reaches
    EXPECT_FALSE(interruptunits(gb, 0).lcd.has_value());
    gb.lcd.LYC = 144;
    EXPECT_EQ(interruptunits(gb, 0).lcd, interruptunits(gb, 0).vblank);
    gb.lcd.LCDC &= 0x7F; // LCD off: no LCD figures
    EXPECT_FALSE(interruptunits(gb, 0).vblank.has_value());
}

} // namespace
