// The windows the debugger opens beside its views: the two breakpoint lists, the debug messages
// and the held joypad buttons, used as a person would from the debugger's menus.
#include "cheats/cheatcodes.h"
#include "cheats/cheatlist.h"
#include "debugwindowfixture.h"
#include "ui/debugger/formbreakpoints.h"
#include "ui/debugger/formdebugmessages.h"
#include "ui/debugger/formjoypads.h"
#include "ui/debugger/formsgbpackets.h"
#include "ui/windowplace.h"
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cmath>

using namespace yub;
using namespace yubtest;

namespace {

class breakpointwindows : public debugwindow {
  protected:
    std::vector<std::string> shown(tbreakpointwindow& w) {
        std::vector<std::string> out;
        for (int i = 0; i < w.list()->count(); ++i) out.push_back(w.list()->item(i)->text().toStdString());
        return out;
    }
    void select(tbreakpointwindow& w, int row) {
        w.list()->setCurrentRow(row);
        w.list()->item(row)->setSelected(true);
    }
    std::vector<tbreakpoint> userbreakpoints() {
        std::vector<tbreakpoint> out;
        for (const tbreakpoint& bp : core().breakpoints())
            if (!bp.temporary) out.push_back(bp);
        return out;
    }
    // The colour most pixels of one character cell of a view's line have.
    QRgb cellground(tscroller* v, int line, int character) {
        v->redraw();
        const QImage p = v->picture();
        const double r = p.devicePixelRatio();
        const int top = int((line - v->topline()) * v->lineheight() * r);
        // The character's cell where the text put it (the font's advance is fractional).
        const QFontMetricsF metrics(v->font());
        const QString text = v->shownline(line);
        const int left = int(std::ceil((v->margin() + metrics.horizontalAdvance(text.left(character))) * r));
        const int right = int((v->margin() + metrics.horizontalAdvance(text.left(character + 1))) * r);
        std::map<QRgb, int> seen;
        // The line's last rows but one, below the glyphs (the characters shown here have no
        // descenders; a cell one character wide is mostly its glyph higher up).
        const int bottom = top + int(v->lineheight() * r) - 1;
        for (int y = bottom - std::max(1, int(r)); y < bottom; ++y)
            for (int x = left; x < right; ++x) ++seen[p.pixel(x, y)];
        return std::max_element(seen.begin(), seen.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    }
};

TEST_F(breakpointwindows, TheBreakpointListAddsChangesAndDeletes) {
    stopat(0x0158,
           {[&] {
                dbg().action("breakpoints")->trigger();
                TFormbreakpoints& w = dbg().breakpointswindow();
                EXPECT_TRUE(w.isVisible());
                EXPECT_EQ(w.windowTitle(), "breakpoints");
                // A condition that does not parse adds nothing and says so.
                w.addressedit->setText("4010");
                w.conditionedit->setText("A=");
                w.button("Add")->click();
                EXPECT_EQ(boxes, std::vector<std::string>{"Error: Invalid condition"});
                EXPECT_TRUE(shown(w).empty());
                // Enter in a field adds, as the button does.
                w.conditionedit->setText("hl=c000");
                QTest::keyClick(w.conditionedit, Qt::Key_Return);
                ASSERT_EQ(shown(w).size(), 1u);
                EXPECT_EQ(shown(w)[0], "PC=4010  HL=$C000");
                // A plain one at the cursor from the code view comes first (newest first).
                dbg().codeview()->gotoaddress(0x015B);
                dbg().cmdtogglebreakpoint();
                EXPECT_EQ(shown(w), (std::vector<std::string>{"PC=0:015B  condtype=0", "PC=4010  HL=$C000"}));
                // Selecting fills the fields; Disable and Enable act on the selected entry.
                select(w, 1);
                EXPECT_EQ(w.addressedit->text(), "4010");
                EXPECT_EQ(w.conditionedit->text().toStdString(), "HL=$C000");
                w.button("Disable")->click();
                EXPECT_EQ(shown(w)[1], "PC=4010  HL=$C000  (disabled)");
                EXPECT_TRUE(userbreakpoints()[1].disabled);
                w.button("Enable")->click();
                EXPECT_FALSE(userbreakpoints()[1].disabled);
                // Replace: the selected one goes, the fields' one comes; a bad text replaces nothing.
                select(w, 0);
                w.addressedit->setText("nosuchplace");
                w.button("Replace")->click();
                EXPECT_EQ(boxes.back(), "Error: Invalid address");
                EXPECT_EQ(shown(w).size(), 2u);
                w.addressedit->setText("2:4010");
                w.conditionedit->clear();
                w.button("Replace")->click();
                EXPECT_EQ(shown(w), (std::vector<std::string>{"PC=2:4010  condtype=0", "PC=4010  HL=$C000"}));
                // The Delete key on the list deletes the selected entry.
                select(w, 1);
                w.list()->setFocus();
                QTest::keyClick(w.list(), Qt::Key_Delete);
                EXPECT_EQ(shown(w), std::vector<std::string>{"PC=2:4010  condtype=0"});
                ASSERT_EQ(userbreakpoints().size(), 1u);
                EXPECT_EQ(userbreakpoints()[0].bank, 2);
                dbg().cmdrun();
            },
            [&] {
                // The breakpoint from the list stopped the machine in bank 2.
                EXPECT_EQ(dbg().currentpc, 0x4010);
                TFormbreakpoints& w = dbg().breakpointswindow();
                // The core's list changed behind the window: the stale line acts on nothing.
                select(w, 0);
                core().deleteall();
                core().rebuildmaps();
                w.button("Delete")->click();
                EXPECT_TRUE(shown(w).empty());
                w.addressedit->clear();
                w.conditionedit->setText("a=2");
                w.button("Add")->click();
                EXPECT_EQ(shown(w), std::vector<std::string>{"PC=any  A=$0002"});
                core().deleteall();
                core().rebuildmaps();
            }});
}

TEST_F(breakpointwindows, TheMemoryViewProposesAnAccessBreakpointThatStopsTheRead) {
    stopat(0x0158, {[&] {
                        tscrollermemmap* memory = dbg().memoryview();
                        memory->setFocus();
                        memory->gotoaddress(0xC000);
                        dbg().action("Set access breakpoint")->trigger();
                        TFormaccessbreakpoints& w = dbg().accessbreakpointswindow();
                        EXPECT_TRUE(w.isVisible());
                        EXPECT_EQ(w.rangeedit->text(), "C000");
                        // A value that is not a byte adds nothing.
                        w.valueedit->setText("100");
                        w.onread->setChecked(true);
                        w.button("Add")->click();
                        EXPECT_EQ(w.list()->count(), 0);
                        w.valueedit->clear();
                        w.button("Add")->click();
                        ASSERT_EQ(w.list()->count(), 1);
                        EXPECT_EQ(w.list()->item(0)->text().toStdString(),
                                  "C000      " + std::string(12, ' ') + "  r" + std::string(20, ' '));
                        dbg().cmdrun();
                    },
                    [&] {
                        // Stopped before ld a,(hl) reads 0xC000.
                        EXPECT_EQ(dbg().currentpc, 0x4010);
                        EXPECT_TRUE(dbg().windowTitle().startsWith("access"))
                            << dbg().windowTitle().toStdString();
                        // Disabled, the read no longer stops; the list says so.
                        TFormaccessbreakpoints& w = dbg().accessbreakpointswindow();
                        select(w, 0);
                        w.button("Disable")->click();
                        EXPECT_TRUE(w.list()->item(0)->text().endsWith("  (disabled)"));
                        w.button("Delete")->click();
                        EXPECT_EQ(w.list()->count(), 0);
                        for (const taccessbreakpoint& ab : core().accessbreakpoints())
                            EXPECT_TRUE(ab.internal);
                    }});
}

TEST_F(breakpointwindows, DebugMessagesWaitForTheirWindow) {
    // 0150: ld d,d / jr over "hello" with the message signature / then a loop on itself.
    std::vector<uint8_t> rom = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const uint8_t program[] = {0x52, 0x18, 0x09, 0x64, 0x64, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o', 0x18, 0xFE};
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    ASSERT_TRUE(w->openrom(dir.file("messages.gb", rom).string()));
    w->loop().settings.DebugMsgWindow = true;
    w->loop().applydebugsettings();
    for (int frame = 0; frame < 3; ++frame) gb().runframe();
    EXPECT_EQ(core().pendingmessages, std::vector<std::string>{"hello"});
    // The window shows what came before it, then each new message as a line.
    dbg().action("debug messages")->trigger();
    TFormdebugmessages& m = dbg().debugmessageswindow();
    EXPECT_EQ(m.windowTitle(), "debug messages");
    EXPECT_EQ(m.text(), "hello");
    EXPECT_TRUE(core().pendingmessages.empty());
    gb().cpu.PC = 0x0150;
    gb().cpu.clkopc = 0;
    for (int frame = 0; frame < 2; ++frame) gb().runframe();
    EXPECT_EQ(m.text(), "hello\nhello");
    m.clearbutton->click();
    EXPECT_EQ(m.text(), "");
    w->loop().settings.DebugMsgWindow = false;
    w->loop().applydebugsettings();
}

TEST_F(breakpointwindows, AJoypadButtonCheckedIsHeldDown) {
    dbg().action("joypads")->trigger();
    TFormjoypads& j = dbg().joypadswindow();
    EXPECT_EQ(j.windowTitle(), "joypads");
    EXPECT_EQ(j.box(1, 7)->text(), "start");
    // The machine's state of the first pad's A button, as the joypad register shows it to programs.
    // Contacts bounce for a while after a change: a frame later they have settled.
    const auto pressed = [&] {
        gb().runframe();
        return bool(gb().joypad.keystate[0] & 0x10);
    };
    EXPECT_FALSE(pressed());
    j.box(0, 4)->setChecked(true); // A
    EXPECT_EQ(w->loop().input().held[0], 0x10);
    w->loop().pollinput();
    EXPECT_TRUE(pressed());
    // A release of all buttons (the debugger stops) lasts until the next poll only.
    w->loop().input().releaseall(gb());
    EXPECT_FALSE(pressed());
    w->loop().pollinput();
    EXPECT_TRUE(pressed());
    j.box(0, 4)->setChecked(false);
    w->loop().pollinput();
    EXPECT_FALSE(pressed());
}

TEST_F(breakpointwindows, TheSgbPacketWindowListsCommandsAndLinkBytes) {
    // A program of ours in SGB mode: PAL01 and ATTR_DIV.
    w->loop().settings.core.SystemMode = w->loop().settings.cart.SystemMode = 2;
    w->loop().applysettings(false);
    ASSERT_TRUE(w->openrom(SGB_PALETTES_ROM));
    ASSERT_TRUE(gb().model.sgbmode);
    dbg().action("SGB packets")->trigger();
    TFormsgbpackets& p = dbg().sgbpacketswindow();
    EXPECT_EQ(p.windowTitle(), "SGB packets");
    for (int frame = 0; frame < 30; ++frame) gb().runframe();
    const std::string text = p.text().toStdString();
    EXPECT_NE(text.find("PAL01"), std::string::npos) << text;
    EXPECT_NE(text.find("ATTR_DIV"), std::string::npos) << text;
    p.clearbutton->click();
    EXPECT_TRUE(p.text().isEmpty());

    // The link port's bytes, while logging is ticked: ld a,42 / ldh (01),a / ld a,81 / ldh (02),a / jr $
    w->loop().settings.core.SystemMode = w->loop().settings.cart.SystemMode = 0;
    w->loop().applysettings(false);
    std::vector<uint8_t> rom = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t program[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x100);
    const uint8_t send[] = {0x3E, 0x42, 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02, 0x18, 0xFE};
    std::copy(std::begin(send), std::end(send), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    ASSERT_TRUE(w->openrom(dir.file("serial.gb", rom).string()));
    QAction* log = dbg().action("log link transfers (to SGB window)");
    ASSERT_TRUE(log->isCheckable());
    log->trigger();
    for (int frame = 0; frame < 5; ++frame) gb().runframe();
    EXPECT_EQ(p.text().toStdString(), "link: sent 42 received FF (our clock)");
    log->trigger(); // off again
    p.clearbutton->click();
    gb().cpu.PC = 0x0150;
    for (int frame = 0; frame < 5; ++frame) gb().runframe();
    EXPECT_TRUE(p.text().isEmpty());
}

TEST_F(breakpointwindows, TheWindowsOpenWhereTheyWereLeft) {
    // The setting a previous run wrote: the window opens there.
    w->loop().settings.BreakpointsWindow = "40,50,620,400";
    dbg().action("breakpoints")->trigger();
    TFormbreakpoints& b = dbg().breakpointswindow();
    EXPECT_EQ(b.geometry(), QRect(40, 50, 620, 400));
    // Moved and closed: the setting follows, for the settings file.
    b.setGeometry(60, 70, 700, 420);
    b.close();
    EXPECT_EQ(w->loop().settings.BreakpointsWindow, "60,70,700,420");
    // A place no screen shows any more, or a text that is no place, leaves the default.
    for (std::string setting : {"-90000,-90000,400,300", "nonsense", "1,2,0,0"}) {
        QWidget other;
        other.resize(123, 45);
        keepwindowplace(other, setting);
        EXPECT_EQ(other.size(), QSize(123, 45)) << setting;
    }
}

TEST_F(breakpointwindows, FrozenBytesShowInTheFreezeColour) {
    w->loop().settings.DebugFreezeColor = 0x00FFFF; // yellow as the settings file writes it
    dbg().applyoptions();
    stopat(0x0158, {[&] {
               tscrollermemmap* memory = dbg().memoryview();
               memory->setFocus();
               memory->gotoaddress(0xC001);
               answers = {"42"};
               dbg().cmdfreeze();
               ASSERT_TRUE(dbg().frozencheat(0xC001));
               memory->gotoaddress(0xC005);
               const int line = 0xC00;
               const int hexofbyte1 = 11 + 3, charofbyte1 = 60 + 1;
               const QRgb darker = qRgb(171, 171, 0); // 67 % of yellow
               EXPECT_EQ(cellground(memory, line, hexofbyte1), darker);
               EXPECT_EQ(cellground(memory, line, charofbyte1), darker);
               EXPECT_NE(cellground(memory, line, 11), darker) << "byte 0 is not frozen";
               // Switched off as a whole: faded halfway to the background.
               w->loop().cheats().setallcheatsoff(true);
               memory->invalidatelines();
               EXPECT_EQ(cellground(memory, line, hexofbyte1), qRgb(213, 213, 128));
               w->loop().cheats().setallcheatsoff(false);
               // Under the cursor: the cursor's colour behind it.
               memory->gotoaddress(0xC001);
               EXPECT_EQ(cellground(memory, line, hexofbyte1),
                         colorref(w->loop().settings.DebugHilightColor).rgb());
               dbg().cmdfreeze(); // unfreeze
               EXPECT_FALSE(dbg().frozencheat(0xC001));
           }});
}

} // namespace
