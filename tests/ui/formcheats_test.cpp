// The cheat window, its edit dialog and the cheat searcher on the program's own machine: commands
// through the buttons and keys, the dialog's refusals, files, the ways into the debugger, and a
// search through the window's controls that finds a counter.
#include "cart/mbcbase.h"
#include "cartfixture.h"
#include "cheats/cheatlist.h"
#include "cheats/counterprogram.h"
#include "settings/settingsloop.h"
#include "tempdir.h"
#include "ui/debugger/formdebugger.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/debugger/scrollermemmap.h"
#include "ui/formcheatedit.h"
#include "ui/formcheats.h"
#include "ui/formcheatsearch.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/inputbox.h"
#include "ui/messagebox.h"
#include "ui/scrollercheatsearch.h"
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

using namespace yub;
namespace fs = std::filesystem;

namespace {

// An MBC1 cartridge of 8 banks; banks 2 and 5 hold 0xC8 at 0x0A17 of the bank, the others 0x10.
// Its program runs once per frame, in vertical blank: C123 counts up, C140 counts down, C150 flips
// between 0 and 1.
std::vector<uint8_t> testrom() {
    auto rom = carttest::makerom(0x01, 0x02, 0x00);
    for (uint32_t bank = 0; bank < 8; ++bank)
        rom[bank * 0x4000 + 0x0A17] = bank == 2 || bank == 5 ? 0xC8 : 0x10;
    carttest::placecounterprogram(rom);
    return rom;
}

class cheatwindows : public testing::Test {
  protected:
    void SetUp() override {
        registerqtoutputs();
        previousbox = setmessageboxhook([this](const std::string& text, const std::string& caption, int) {
            boxes.push_back(caption + ": " + text);
            return boxanswer;
        });
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        w->loop().applysettings(true);
    }
    void TearDown() override {
        w->debugwindow().hide();
        w.reset();
        setmessageboxhook(previousbox);
    }
    void openrom() {
        original = testrom();
        ASSERT_TRUE(w->openrom(dir.file("game.gb", original).string()));
    }
    tgb& gb() { return w->loop().machine(); }
    tcheatlist& cheats() { return w->loop().cheats(); }
    uint8_t rombyte(uint32_t offset) { return dynamic_cast<tcartmbcbase*>(gb().cart())->rom()[offset]; }
    std::vector<uint8_t> image() {
        auto* cart = dynamic_cast<tcartmbcbase*>(gb().cart());
        return std::vector<uint8_t>(cart->rom(), cart->rom() + cart->romsize);
    }
    TFormcheats& form() { return w->cheatwindow(); }
    QStringList lines() {
        QStringList out;
        for (int i = 0; i < form().listview()->count(); ++i) out << form().listview()->item(i)->text();
        return out;
    }
    void selectrows(std::initializer_list<int> rows) {
        form().listview()->clearSelection();
        for (int r : rows) form().listview()->item(r)->setSelected(true);
    }
    // "Add" with the dialog filled in by fill and answered with OK.
    void add(const std::function<void(TFormcheatedit&)>& fill) {
        form().editdialoghook = [&](TFormcheatedit& d) {
            fill(d);
            d.accept();
            return d.result() == QDialog::Accepted;
        };
        form().button("Add")->click();
        form().editdialoghook = nullptr;
    }
    void addcode(const QString& code, const QString& comment = {}) {
        add([&](TFormcheatedit& d) {
            d.codeedit()->setText(code);
            d.commentedit()->setText(comment);
        });
    }
    QAction* menuaction(const QString& text, QMenu* in) {
        for (QAction* a : in->actions()) {
            if (a->text() == text) return a;
            if (a->menu())
                if (QAction* found = menuaction(text, a->menu())) return found;
        }
        return nullptr;
    }

    carttest::ttempdir dir;
    std::vector<uint8_t> original;
    std::unique_ptr<TFormmain> w;
    std::vector<std::string> boxes;
    int boxanswer = id_ok;
    tmessageboxhook previousbox;
};

} // namespace

TEST_F(cheatwindows, menuentriesopenbothwindows) {
    QAction* cheatsentry = menuaction("Cheats...", w->popupmenu());
    QAction* searchentry = menuaction("cheat searcher", w->popupmenu());
    ASSERT_NE(cheatsentry, nullptr);
    ASSERT_NE(searchentry, nullptr);
    // The menu bar picks them up under "Tools".
    QAction* tools = w->menuBar()->actions()[3];
    EXPECT_TRUE(tools->menu()->actions().contains(cheatsentry));
    EXPECT_TRUE(tools->menu()->actions().contains(searchentry));

    searchentry->trigger();
    EXPECT_EQ(boxes, (std::vector<std::string>{"error: no rom loaded"}));
    EXPECT_EQ(w->cheatsearchwindow(), nullptr);

    openrom();
    cheatsentry->trigger();
    EXPECT_TRUE(form().isVisible());
    EXPECT_EQ(form().windowTitle(), "yub cheats");
    searchentry->trigger();
    ASSERT_NE(w->cheatsearchwindow(), nullptr);
    EXPECT_TRUE(w->cheatsearchwindow()->isVisible());
    EXPECT_EQ(w->cheatsearchwindow()->windowTitle(), "yub cheat searcher");

    // The debugger's "Window" menu opens them too.
    form().hide();
    w->cheatsearchwindow()->hide();
    w->debugwindow().action("cheats")->trigger();
    w->debugwindow().action("cheat searcher")->trigger();
    EXPECT_TRUE(form().isVisible());
    EXPECT_TRUE(w->cheatsearchwindow()->isVisible());
    form().hide();
    w->cheatsearchwindow()->hide();
}

TEST_F(cheatwindows, togglecheatshotkeyswitchesallcheatsandthecaption) {
    openrom();
    addcode("00A-17B-C49");
    EXPECT_EQ(rombyte(2 * 0x4000 + 0x0A17), 0x00);
    // The hotkey's function, as the input layer calls it.
    w->loop().hooks.togglecheats();
    EXPECT_TRUE(cheats().allcheatsoff());
    EXPECT_EQ(form().windowTitle(), "yub cheats (disabled)");
    EXPECT_EQ(image(), original);
    w->loop().hooks.togglecheats();
    EXPECT_EQ(form().windowTitle(), "yub cheats");
    EXPECT_EQ(rombyte(2 * 0x4000 + 0x0A17), 0x00);
}

TEST_F(cheatwindows, windowcommandsactontheselectedcheats) {
    openrom();
    // A Game Genie code with a compare value: banks 2 and 5 only.
    addcode("00a 17b c49", "two banks");
    // A GameShark code entered as its address and value.
    add([](TFormcheatedit& d) {
        d.valuesradio()->setChecked(true);
        d.addressedit()->setText("C138");
        d.newvalueedit()->setText("1");
    });
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines()[0].toStdString(), tcheatlist::listline(cheats().cheats().front()));
    EXPECT_TRUE(lines()[0].startsWith(" 010138C1     S-E (C138)=01")) << lines()[0].toStdString();
    EXPECT_TRUE(lines()[1].startsWith(" 00A-17B-C49  GPE (4A17)=00<-C8")) << lines()[1].toStdString();
    EXPECT_TRUE(lines()[1].endsWith("two banks"));
    // The newest is at the head and selected.
    EXPECT_TRUE(form().listview()->item(0)->isSelected());
    EXPECT_FALSE(form().listview()->item(1)->isSelected());
    for (uint32_t bank = 0; bank < 8; ++bank)
        EXPECT_EQ(rombyte(bank * 0x4000 + 0x0A17), bank == 2 || bank == 5 ? 0x00 : 0x10) << bank;

    // Disable and Enable act on the selection only.
    selectrows({1});
    form().button("Disable")->click();
    EXPECT_EQ(image(), original);
    EXPECT_TRUE(lines()[1].startsWith(" 00A-17B-C49  G--")) << lines()[1].toStdString();
    EXPECT_TRUE(lines()[0].startsWith(" 010138C1     S-E"));
    form().button("Enable")->click();
    EXPECT_EQ(rombyte(5 * 0x4000 + 0x0A17), 0x00);

    // Disable all sets the all-off switch; Enable all clears it and switches every cheat on.
    form().button("Disable all")->click();
    EXPECT_EQ(form().windowTitle(), "yub cheats (disabled)");
    EXPECT_EQ(image(), original);
    EXPECT_TRUE(lines()[0].startsWith(" 010138C1     S--"));
    form().button("Enable all")->click();
    EXPECT_EQ(form().windowTitle(), "yub cheats");
    EXPECT_TRUE(lines()[0].startsWith(" 010138C1     S-E"));
    EXPECT_EQ(rombyte(2 * 0x4000 + 0x0A17), 0x00);

    // Poke writes a disabled RAM code once and leaves it disabled.
    selectrows({0});
    form().button("Disable")->click();
    gb().wram()[0x138] = 0x77;
    form().button("Poke")->click();
    EXPECT_EQ(gb().wram()[0x138], 0x01);
    EXPECT_FALSE(cheats().cheats().front().enabled);

    // Edit: the dialog starts with the cheat's values; the patch is taken out and put back.
    selectrows({1});
    form().editdialoghook = [](TFormcheatedit& d) {
        EXPECT_EQ(d.codeedit()->text(), "00A-17B-C49");
        EXPECT_EQ(d.oldvalueedit()->text(), "C8");
        d.codeedit()->setText("01A-17B-C49");
        d.commentedit()->setText("edited");
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    form().button("Edit")->click();
    form().editdialoghook = nullptr;
    EXPECT_TRUE(lines()[1].startsWith(" 01A-17B-C49  GPE (4A17)=01<-C8")) << lines()[1].toStdString();
    EXPECT_TRUE(lines()[1].endsWith("edited"));
    EXPECT_EQ(rombyte(2 * 0x4000 + 0x0A17), 0x01);
    // A cancelled edit changes nothing.
    form().editdialoghook = [](TFormcheatedit&) { return false; };
    form().button("Edit")->click();
    form().editdialoghook = nullptr;
    EXPECT_TRUE(lines()[1].endsWith("edited"));

    // The Delete key takes the patch out with the cheat.
    QTest::keyClick(&form(), Qt::Key_Delete);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(image(), original);
    selectrows({0});
    form().button("Delete")->click();
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(cheatwindows, editdialogrefusesbadinputandstaysopen) {
    openrom();
    addcode("010138C1");
    struct row {
        bool values;
        const char *code, *address, *newvalue, *oldvalue, *box;
    } rows[] = {
        {false, "1234567", "", "", "", "error: invalid code entered"},
        {false, "", "", "", "", "error: invalid code entered"},
        {false, "00A-17B-C4X", "", "", "", "error: invalid code entered"},
        {false, "01 01 38 c1", "", "", "", "error: cheat already exists"},
        {true, "", "10000", "1", "", "error: invalid values entered"},
        {true, "", "", "1", "", "error: invalid values entered"},
        {true, "", "C000", "100", "", "error: invalid values entered"},
        {true, "", "C000", "1G", "", "error: invalid values entered"},
        {true, "", "4000", "1", "100", "error: invalid values entered"},
        {true, "", "C138", "01", "", "error: cheat already exists"},
    };
    for (const row& r : rows) {
        boxes.clear();
        TFormcheatedit d(cheats().cheats(), nullptr);
        EXPECT_EQ(d.windowTitle(), "yub edit cheat");
        d.show();
        d.codeedit()->setText(r.code);
        d.addressedit()->setText(r.address);
        d.newvalueedit()->setText(r.newvalue);
        d.oldvalueedit()->setText(r.oldvalue);
        (r.values ? d.valuesradio() : d.coderadio())->setChecked(true);
        d.accept();
        EXPECT_EQ(boxes, std::vector<std::string>{r.box}) << r.code << r.address;
        EXPECT_TRUE(d.isVisible()) << r.code << r.address;
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    // Typing into a field chooses its way of entering; values make the code.
    boxes.clear();
    TFormcheatedit d(cheats().cheats(), nullptr);
    QTest::keyClicks(d.addressedit(), "4a17");
    QTest::keyClicks(d.newvalueedit(), "0");
    QTest::keyClicks(d.oldvalueedit(), "c8");
    EXPECT_TRUE(d.valuesradio()->isChecked());
    d.accept();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.code().code, "00A-17B-C49");
    // Editing a cheat: its own code is no duplicate.
    TFormcheatedit e(cheats().cheats(), &cheats().cheats().front());
    EXPECT_EQ(e.codeedit()->text(), "010138C1");
    e.accept();
    EXPECT_EQ(e.result(), QDialog::Accepted);
}

TEST_F(cheatwindows, savedlistloadsbackandbadfilesleavethelist) {
    openrom();
    addcode("00A-17B-C49", "banks");
    addcode("010138C1", "lives");
    const QStringList before = lines();
    const fs::path file = dir.path / "list.cht";
    ASSERT_TRUE(form().cmdsave(file));
    selectrows({0, 1});
    form().button("Delete")->click();
    EXPECT_TRUE(lines().isEmpty());
    ASSERT_TRUE(form().cmdload(file));
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(rombyte(5 * 0x4000 + 0x0A17), 0x00);
    EXPECT_TRUE(boxes.empty());

    // Malformed, binary and oversized files: a box, and the list as it was.
    const std::vector<uint8_t> bad[] = {
        {'Z', 'Z', 'Z', ' ', '1', '\n'},
        {0x00, 0xFF, 0x13, 0x80},
        std::vector<uint8_t>(tcheatlist::maxfilesize + 1, '\n'),
    };
    for (const auto& bytes : bad) {
        boxes.clear();
        EXPECT_FALSE(form().cmdload(dir.file("bad.cht", bytes)));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].starts_with("error: ")) << boxes[0];
        EXPECT_EQ(lines(), before);
    }
    boxes.clear();
    EXPECT_FALSE(form().cmdload(dir.path / "missing.cht"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(lines(), before);
}

TEST_F(cheatwindows, gohereindebuggerandaccessbreakpoints) {
    openrom();
    TFormdebugger& dbg = w->debugwindow();
    addcode("00A-17B-C49"); // compare: banks 2 and 5
    addcode("00A-17B");     // no compare: every bank
    addcode("010138C1");

    // No compare and several banks: nowhere to go.
    selectrows({1});
    form().button("Go here in debugger")->click();
    EXPECT_EQ(boxes,
              std::vector<std::string>{"error: This code does not refer to a single bank and address"});
    EXPECT_FALSE(dbg.isVisible());
    EXPECT_EQ(cheats().cheats().size(), 3u);

    // Banks that match: the user is asked; Cancel stays here.
    boxes.clear();
    selectrows({2});
    boxanswer = id_cancel;
    form().button("Go here in debugger")->click();
    const std::string asked =
        "multiple banks: This game genie code matches banks: 02, 05. click OK to go to first "
        "occurance. Note that this may not be the intended bank.";
    EXPECT_EQ(boxes, std::vector<std::string>{asked});
    EXPECT_FALSE(dbg.isVisible());
    boxanswer = id_ok;
    form().button("Go here in debugger")->click();
    EXPECT_TRUE(dbg.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dbg.codeview()->cursoraddress() == 0x4A17; }, 3000));
    EXPECT_EQ(dbg.viewbank(0x4A17), 2);

    // A RAM code: the memory view.
    selectrows({0});
    form().button("Go here in debugger")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dbg.memoryview()->cursoraddress() == 0xC138; }, 3000));

    // Access breakpoints only for RAM codes.
    boxes.clear();
    selectrows({2});
    form().button("Set access breakpoint")->click();
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: This only works on gameshark cheats."});
    auto users = [&] {
        std::vector<taccessbreakpoint> out;
        for (const taccessbreakpoint& ab : w->loop().debugger().accessbreakpoints())
            if (!ab.internal) out.push_back(ab);
        return out;
    };
    EXPECT_TRUE(users().empty());
    selectrows({0});
    form().button("Set access breakpoint")->click();
    ASSERT_EQ(users().size(), 1u);
    const taccessbreakpoint ab = users().front();
    EXPECT_EQ(ab.startaddr, 0xC138);
    EXPECT_EQ(ab.endaddr, 0xC138);
    EXPECT_EQ(ab.banklow, -1);
    EXPECT_TRUE(ab.onwrite);
}

TEST_F(cheatwindows, freezingfromthememoryview) {
    openrom();
    w->cmdcheats();
    TFormdebugger& dbg = w->debugwindow();
    std::vector<std::string> asked;
    std::optional<std::string> answer = "5";
    const tinputboxhook previous = setinputboxhook(
        [&](const std::string& caption, const std::string& prompt, const std::string& proposed) {
            asked.push_back(caption + " / " + prompt + " / " + proposed);
            return answer;
        });
    dbg.memoryview()->gotoaddress(0xC138);
    gb().wram()[0x138] = 0x2A;
    dbg.cmdfreeze();
    EXPECT_EQ(asked,
              std::vector<std::string>{"Freeze ram value / enter desired value for address C138 / 2A"});
    ASSERT_NE(dbg.frozencheat(0xC138), nullptr);
    EXPECT_EQ(dbg.frozencheat(0xC138)->code, "010538C1");
    EXPECT_EQ(gb().wram()[0x138], 0x05);
    ASSERT_EQ(lines().size(), 1) << "the cheat window follows";
    // A bare freeze is deleted when let go.
    dbg.cmdfreeze();
    EXPECT_TRUE(cheats().cheats().empty());
    EXPECT_TRUE(lines().isEmpty());
    // One with a comment is kept, disabled, and a new freeze takes it up again with the new value.
    dbg.cmdfreeze();
    cheats().edit(cheats().cheats().front(), cheats().cheats().front(), "lives");
    dbg.cmdfreeze();
    ASSERT_EQ(cheats().cheats().size(), 1u);
    EXPECT_FALSE(cheats().cheats().front().enabled);
    answer = "7";
    dbg.cmdfreeze();
    ASSERT_EQ(cheats().cheats().size(), 1u);
    EXPECT_TRUE(cheats().cheats().front().enabled);
    EXPECT_EQ(cheats().cheats().front().comment, "lives");
    EXPECT_EQ(gb().wram()[0x138], 0x07);
    // Answers that are no byte change nothing.
    dbg.memoryview()->gotoaddress(0xC200);
    for (const char* bad : {"100", "x"}) {
        answer = bad;
        dbg.cmdfreeze();
        EXPECT_EQ(cheats().cheats().size(), 1u) << bad;
    }
    setinputboxhook(previous);
    form().hide();
}

TEST_F(cheatwindows, areloadedromshowsitsowncheatfile) {
    w->loop().settings.CheatAutoSave = true;
    openrom();
    w->cmdcheats();
    addcode("010138C1");
    ASSERT_EQ(lines().size(), 1);
    selectrows({0});
    form().button("Delete")->click();
    EXPECT_TRUE(lines().isEmpty());
    // Deleted stays deleted after the ROM is loaded again, and the window shows the list it has
    // (this cheat went in behind the window's back).
    tcheat c;
    static_cast<tcheatcode&>(c) = *decodecode("00A-17B-C49");
    ASSERT_EQ(cheats().add(c), "");
    EXPECT_TRUE(lines().isEmpty());
    ASSERT_TRUE(w->openrom((dir.path / "game.gb").string()));
    ASSERT_EQ(cheats().cheats().size(), 1u);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines()[0].startsWith(" 00A-17B-C49"));
    form().hide();
}

TEST_F(cheatwindows, searchthroughthewindowfindsthecounter) {
    openrom();
    gb().wram()[0x123] = 0x10; // far from wrapping around in the frames below
    w->cmdcheatsearch();
    TFormcheatsearch& s = *w->cheatsearchwindow();
    auto child = [&]<class T>(T*, const char* name) {
        T* c = s.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    };
    QLabel* number = child((QLabel*)nullptr, "Labelnumber");
    EXPECT_EQ(number->text(), "-");
    gb().runframe();
    child((QPushButton*)nullptr, "Buttonreset")->click();
    EXPECT_EQ(number->text().toStdString(), "known: " + std::to_string(8192 + 127));
    child((QRadioButton*)nullptr, "Radioabove")->setChecked(true);
    for (int frame = 0; frame < 4; ++frame) {
        gb().runframe();
        child((QPushButton*)nullptr, "Buttonsearch")->click();
    }
    EXPECT_EQ(number->text(), "known: 1");
    tscrollercheatsearch* view = s.listview();
    ASSERT_EQ(view->linecount(), 1);
    EXPECT_TRUE(view->linetext(0).startsWith("  C123=")) << view->linetext(0).toStdString();
    child((QPushButton*)nullptr, "Buttoncopy")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), view->linetext(0));

    // A typed value that is no number is refused; the candidate stays.
    child((QLineEdit*)nullptr, "editconst")->setText("g");
    child((QRadioButton*)nullptr, "Radioconst")->setChecked(true);
    child((QRadioButton*)nullptr, "Radioequal")->setChecked(true);
    child((QPushButton*)nullptr, "Buttonsearch")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("error: ")) << boxes[0];
    EXPECT_EQ(number->text(), "known: 1");
    // A typed value that is: the counter's value now keeps it.
    child((QLineEdit*)nullptr, "editconst")->setText(QString::number(gb().wram()[0x123], 16));
    child((QPushButton*)nullptr, "Buttonsearch")->click();
    EXPECT_EQ(number->text(), "known: 1");
    // Update retakes the snapshot without filtering.
    gb().runframe();
    child((QPushButton*)nullptr, "Buttonupdate")->click();
    EXPECT_EQ(number->text(), "known: 1");
    EXPECT_EQ(view->linetext(0).mid(7, 2).toUInt(nullptr, 16), gb().wram()[0x123]);

    // Clicks: past the last candidate or the last column there is nothing under the mouse.
    view->resize(400, 200);
    const int column = view->entrywidth();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(column + 1, 2));
    EXPECT_EQ(view->pressedposition(), -1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->perline() * column + 1, 2));
    EXPECT_EQ(view->pressedposition(), -1);
    // A view narrower than an entry still lays out one entry a line.
    view->resize(2, 200);
    EXPECT_EQ(view->perline(), 1);
    view->resize(400, 200);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(1, 2));
    EXPECT_EQ(view->pressedposition(), 0);
    // The right button opens the menu over the entry.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, QPoint(2, 2));
    QContextMenuEvent menuevent(QContextMenuEvent::Mouse, QPoint(2, 2),
                                view->viewport()->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(view->viewport(), &menuevent);
    EXPECT_TRUE(s.popupmenu()->isVisible());
    s.popupmenu()->hide();
    ASSERT_NE(s.popupmenu()->findChild<QAction*>("menucheatsearchdebug"), nullptr);
    s.popupmenu()->findChild<QAction*>("menucheatsearchdebug")->trigger();
    TFormdebugger& dbg = w->debugwindow();
    EXPECT_TRUE(dbg.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dbg.memoryview()->cursoraddress() == 0xC123; }, 3000));

    // "not equal" with nothing changed leaves none.
    child((QRadioButton*)nullptr, "Radioprevious")->setChecked(true);
    child((QCheckBox*)nullptr, "Checknot")->setChecked(true);
    child((QPushButton*)nullptr, "Buttonsearch")->click();
    EXPECT_EQ(number->text(), "known: 0");
    EXPECT_EQ(view->linecount(), 0);
    EXPECT_EQ(view->cursorline(), -1);
    s.hide();
}
