// The debugger window on the program's own machine: stops run the window's loop, the views show
// the machine, keys move through the code, and every change goes through the debugger's write.
#include "debugwindowfixture.h"
#include "state/savestate.h"
#include "ui/debugger/formcallstack.h"
#include "ui/debugger/formiomap.h"
#include "ui/debugger/formvram.h"
#include "ui/debugger/formwatches.h"
#include "ui/debugger/scrollerasm.h"
#include "ui/debugger/scrollermemmap.h"
#include "ui/debugger/scrollerregs.h"
#include "ui/debugger/scrollerstack.h"
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

using namespace yub;
using namespace yubtest;

namespace {

TEST_F(debugwindow, AStopShowsTheMachineInTheViews) {
    stopat(0x0158, {[&] {
               EXPECT_TRUE(dbg().isVisible());
               EXPECT_EQ(dbg().currentpc, 0x0158);
               EXPECT_EQ(dbg().codeview()->cursoraddress(), 0x0158);
               // The register view: PC is the current instruction, HL was just loaded.
               EXPECT_EQ(dbg().registerview()->shownline(3).left(8), "hl= C000");
               EXPECT_EQ(dbg().registerview()->shownline(5).left(7), "pc= 015");
               EXPECT_TRUE(dbg().registerview()->shownline(5).startsWith("pc= 0158  if=  E"));
               EXPECT_EQ(dbg().registerview()->shownline(7), "ima=.     rom= 2");
               // The memory view's line of 0xC000.
               for (int i = 0; i < 16; ++i) dbg().debugwrite(uint16_t(0xC000 + i), uint8_t(0x41 + i));
               EXPECT_EQ(dbg().memoryview()->shownline(0xC00).toStdString(),
                         "WRA0:C000  41 42 43 44 45 46 47 48|49 4A 4B 4C 4D 4E 4F 50| ABCDEFGHIJKLMNOP");
               // The stack view's current line is the word at SP.
               EXPECT_EQ(dbg().stackview()->cursoraddress(), gb().cpu.SP);
               dbg().codeview()->setFocus();
           }});
}

TEST_F(debugwindow, LinesAreDrawnInTheirColoursAndOnlyWhenTheyChange) {
    w->loop().settings.DebugBrkColor = 0x00FF00; // green as the settings file writes it (0x00BBGGRR)
    dbg().applyoptions();
    stopat(0x0158, {[&] {
               tscrollerasm* code = dbg().codeview();
               code->setFocus();
               const int current = code->cursorline();
               EXPECT_EQ(lineground(code, current), colorref(w->loop().settings.DebugCurrentColor).rgb());
               // A breakpoint on the next line: the breakpoint colour, converted from the setting's layout.
               press(code, Qt::Key_Down);
               dbg().cmdtogglebreakpoint();
               EXPECT_EQ(lineground(code, current + 1), qRgb(0, 255, 0));
               // Disabled: half background, half breakpoint colour.
               for (tbreakpoint& bp : core().breakpoints())
                   bp.disabled = bp.address == 0x015B ? true : bp.disabled;
               press(code, Qt::Key_Down);
               EXPECT_EQ(lineground(code, current + 1), qRgb(128, 255, 128));
               // Nothing changed: nothing is drawn again; a cursor move draws the two lines it touches.
               code->redraw();
               const int64_t before = code->drawnlines();
               code->redraw();
               EXPECT_EQ(code->drawnlines(), before);
               press(code, Qt::Key_Down);
               EXPECT_EQ(code->drawnlines() - before, 2);
               core().deleteall();
           }});
}

TEST_F(debugwindow, KeySequencesMoveTheCodeView) {
    struct tstep {
        const char* what;
        std::function<void(tscrollerasm*)> keys;
        int address;
        int byte; // -1: not checked
    };
    auto k = [this](int code, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [=, this](tscrollerasm* v) { press(v, code, m); };
    };
    const std::vector<tstep> steps = {
        {"follow the call", k(Qt::Key_Right), 0x4010, 0x7E},
        {"set bookmark 3 in bank 2", k(Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier), 0x4010, 0x7E},
        {"show bank 3",
         [this](tscrollerasm* v) {
             dbg().setviewbank(0x4010, 3);
             v->gotoaddress(0x4010);
         },
         0x4010, 0x00},
        {"bookmark 3 brings bank 2 back", k(Qt::Key_3, Qt::ControlModifier), 0x4010, 0x7E},
        {"back to the call", k(Qt::Key_Left), 0x0158, 0xCD},
        {"home", k(Qt::Key_Home), 0x0100, 0x00},
        {"to the block",
         [this](tscrollerasm* v) {
             for (auto [a, b] :
                  {std::pair{0xC100, 0x00}, {0xC101, 0x12}, {0xC102, 0x34}, {0xC103, 0xFF}, {0xC104, 0xFF}})
                 dbg().debugwrite(uint16_t(a), uint8_t(b));
             v->gotoaddress(0xC101);
         },
         0xC101, 0x12},
        {"insert", k(Qt::Key_Insert), 0xC101, 0xFF},
        {"delete", k(Qt::Key_Delete), 0xC101, 0x12},
    };
    stopat(0x0158, {[&] {
               tscrollerasm* code = dbg().codeview();
               code->setFocus();
               for (const tstep& s : steps) {
                   s.keys(code);
                   EXPECT_EQ(code->cursoraddress(), s.address) << s.what;
                   if (s.byte >= 0) {
                       EXPECT_EQ(cursorbyte(), s.byte) << s.what;
                   }
               }
               EXPECT_EQ(dbg().bookmarks[3].address, 0x4010);
               EXPECT_EQ(dbg().bookmarks[3].bank, 2);
               EXPECT_EQ(dbg().edit.dump(0xC101, 4), (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0xFF}));
               // The same keys on the bookmark's line clear it.
               dbg().gotobookmark(3);
               press(code, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
               EXPECT_EQ(dbg().bookmarks[3].address, -1);
           }});
}

TEST_F(debugwindow, FollowingADataOperandMovesTheMemoryView) {
    stopat(0x4010, {[&] {
               tscrollerasm* code = dbg().codeview();
               code->setFocus();
               dbg().memoryview()->gotoaddress(0xD123);
               press(code, Qt::Key_Right); // ld a,(hl) with HL = C000
               EXPECT_EQ(dbg().memoryview()->cursoraddress(), 0xC000);
               EXPECT_EQ(code->cursoraddress(), 0x4010);
               press(code, Qt::Key_Left);
               EXPECT_EQ(dbg().memoryview()->cursoraddress(), 0xD123);
           }});
}

TEST_F(debugwindow, TraceAndRunToCursorStepTheMachine) {
    stopat(0x0158, {[&] { typekey(Qt::Key_F7); }, // trace: into the call
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x4010);
                        dbg().codeview()->gotoaddress(0x4011);
                        typekey(Qt::Key_F4);
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x4011);
                        EXPECT_EQ(gb().cpu.A, 0x00 + gb().wram()[0]); // ld a,(hl) has run
                    }});
}

TEST_F(debugwindow, TypingAssemblesAtTheCursorAndEditsGoThroughTheDebugger) {
    stopat(0x0158, {[&] {
               tscrollermemmap* memory = dbg().memoryview();
               memory->setFocus();
               memory->gotoaddress(0xC010);
               answers = {"3e 05"};
               press(memory, Qt::Key_3, Qt::NoModifier, "3");
               ASSERT_FALSE(asked.empty());
               EXPECT_EQ(asked.back(),
                         "edit code or data at C010 / enter instructions, separated by semicolons or "
                         "shift+enter, or hexadecimal bytes or quoted ascii / 3");
               EXPECT_EQ(dbg().edit.dump(0xC010, 2), (std::vector<uint8_t>{0x3E, 0x05}));
               EXPECT_EQ(memory->cursoraddress(), 0xC012); // typing moves on past what was written
               // Instructions, a mistake first: the box comes again with the text kept.
               tscrollerasm* code = dbg().codeview();
               code->setFocus();
               code->gotoaddress(0xC020);
               answers = {"ld q,1", "ld a,1;inc a"};
               dbg().cmdmodify(code, {});
               EXPECT_EQ(dbg().edit.dump(0xC020, 3), (std::vector<uint8_t>{0x3E, 0x01, 0x3C}));
               EXPECT_FALSE(boxes.empty());
               // A register edit by double click on the register line.
               answers = {"1234"};
               dbg().cmdeditregister(1);
               EXPECT_EQ(gb().cpu.B, 0x12);
               EXPECT_EQ(gb().cpu.C, 0x34);
               EXPECT_TRUE(dbg().registerview()->shownline(1).startsWith("bc= 1234"));
               // Flags from the check boxes.
               dbg().flagboxes[3]->setChecked(!gb().cpu.fc);
               EXPECT_EQ(bool(gb().cpu.fc), dbg().flagboxes[3]->isChecked());
           }});
}

TEST_F(debugwindow, RomEditsAreKeptOrGivenUpOnlyWithConsent) {
    stopat(0x0158, {[&] {
               dbg().debugwrite(0x0134, 'Q');
               EXPECT_TRUE(dbg().windowTitle().contains(" - *"));
               // The checksums follow the edit.
               dbg().cmdfixchecksums();
               uint8_t header = 0xE7;
               for (int i = 0x134; i <= 0x14C; ++i) header = uint8_t(header - cart().rom()[i]);
               EXPECT_EQ(cart().rom()[0x14D], header);
               // A save that cannot be written says so and keeps the edits marked.
               EXPECT_FALSE(dbg().cmdsaveromas((dir.path / "nofolder" / "x.gb").string()));
               EXPECT_TRUE(dbg().edit.romchanged);
               EXPECT_NE(boxes.back().find("error"), std::string::npos);
               // Closing asks; Cancel keeps the window and the mark.
               boxanswer = id_cancel;
               EXPECT_FALSE(dbg().close());
               EXPECT_TRUE(dbg().isVisible());
               EXPECT_TRUE(dbg().edit.romchanged);
               EXPECT_EQ(boxes.back(),
                         "warning: changes made to the currently loaded rom will be lost. continue?");
               // A good save clears the mark and holds the edited image.
               const auto saved = dir.path / "edited.gb";
               EXPECT_TRUE(dbg().cmdsaveromas(saved.string()));
               EXPECT_FALSE(dbg().edit.romchanged);
               EXPECT_EQ(yubtest::readbytes(saved)[0x134], 'Q');
           }});
}

TEST_F(debugwindow, ARegisterWrittenAtAStopTakesEffectAndRunGoesOn) {
    const int64_t before = dbg().stopcount();
    stopat(0x0158, {[&] {
               dbg().debugwrite(0xFF40, 0x11); // LCD off, as the program would write it
               EXPECT_EQ(gb().lcd.LCDC, 0x11u);
               dbg().cmdrun();
           }});
    for (int frame = 0; frame < 3; ++frame) gb().runframe();
    // The machine stopped again only to let the write take effect, and went on by itself.
    EXPECT_EQ(dbg().stopcount(), before + 1);
    EXPECT_EQ(gb().lcd.LCDC, 0x11u);
    EXPECT_EQ(gb().lcd.LY, 0);
}

TEST_F(debugwindow, MenuCommandsOfTheWindow) {
    stopat(0x0158, {[&] {
               tscrollerasm* code = dbg().codeview();
               tscrollermemmap* memory = dbg().memoryview();
               tscrollerstack* stack = dbg().stackview();
               auto menu = [&](const char* entry, std::deque<std::string> replies) {
                   answers = std::move(replies);
                   QAction* a = dbg().action(entry);
                   ASSERT_NE(a, nullptr) << entry;
                   a->trigger();
                   EXPECT_TRUE(answers.empty()) << entry << ": not every answer was asked for";
               };
               // Erase value, fill, insert size.
               for (uint16_t a = 0xC1F0; a < 0xC220; ++a) dbg().debugwrite(a, 0);
               menu("set erase value", {"5a"});
               menu("set erase value", {"zz"});
               EXPECT_EQ(dbg().erasevalue, 0x5A); // not a byte: refused, with a box
               EXPECT_EQ(boxes.back(), "error: \"zz\" is not a byte in hexadecimal");
               EXPECT_EQ(dbg().erasevalue, 0x5A);
               menu("fill area with erase value", {"C200", "C203"});
               EXPECT_EQ(dbg().edit.dump(0xC1FF, 6), (std::vector<uint8_t>{0, 0x5A, 0x5A, 0x5A, 0x5A, 0}));
               menu("fill area with erase value", {"C210", "C20F"}); // reversed: nothing
               EXPECT_EQ(dbg().edit.read(0xC20F), 0);
               menu("Insert size", {"-1"});
               EXPECT_EQ(dbg().insertsize, 0);
               menu("Insert size", {"3"});
               EXPECT_EQ(dbg().insertsize, 3);
               // Go to, with a wrong answer first: the question comes again.
               memory->setFocus();
               menu("Go to...", {"no such place", "c200"});
               EXPECT_EQ(memory->cursoraddress(), 0xC200);
               menu("Copy data", {"3"});
               EXPECT_EQ(QApplication::clipboard()->text(), "5A5A5A");
               EXPECT_NE(asked.back().find("copy data from C200"), std::string::npos);
               // Search and the bookmarks' order.
               code->setFocus();
               code->gotoaddress(0x0150);
               menu("Search string (eg. 'ld a,')", {"call"});
               EXPECT_EQ(code->cursoraddress(), 0x0158);
               code->gotoaddress(0x0152);
               dbg().togglebookmark(1);
               code->gotoaddress(0x0150);
               menu("go to next bookmark", {});
               EXPECT_EQ(code->cursoraddress(), 0x0152);
               menu("go to next bookmark", {});
               EXPECT_EQ(code->cursoraddress(), 0x0158); // the current instruction
               menu("go to previous bookmark", {});
               EXPECT_EQ(code->cursoraddress(), 0x0152);
               menu("Evaluate expression", {"hl+1"});
               EXPECT_EQ(boxes.back(), "result: $C001");
               // Moving PC: jump, call, return through the stack (in work RAM: 0xFFFF is IE).
               dbg().registerview()->setcursorline(4);
               menu("edit register", {"DFF0"});
               ASSERT_EQ(gb().cpu.SP, 0xDFF0);
               const uint16_t sp = gb().cpu.SP;
               code->gotoaddress(0x0155);
               menu("Call cursor", {});
               EXPECT_EQ(dbg().currentpc, 0x0155);
               EXPECT_EQ(gb().cpu.SP, uint16_t(sp - 2));
               EXPECT_EQ(dbg().edit.read(gb().cpu.SP), 0x58); // the return address 0158, low byte first
               EXPECT_EQ(dbg().edit.read(uint16_t(gb().cpu.SP + 1)), 0x01);
               menu("jump (SP); SP=SP+2", {});
               EXPECT_EQ(dbg().currentpc, 0x0158);
               EXPECT_EQ(gb().cpu.SP, sp);
               code->gotoaddress(0x0150);
               menu("Jump to cursor", {});
               EXPECT_EQ(gb().cpu.PC, 0x0150);
               // The stack view's own entries.
               stack->setFocus();
               stack->gotoaddress(sp);
               menu("Modify data", {"4010"});
               EXPECT_EQ(dbg().edit.read(sp), 0x10);
               EXPECT_EQ(dbg().edit.read(uint16_t(sp + 1)), 0x40);
               dbg().cmdstackgo(true);
               EXPECT_EQ(code->cursoraddress(), 0x4010);
               dbg().cmdstackgo(false);
               EXPECT_EQ(memory->cursoraddress(), 0x4010);
               // Files: a dump and a listing.
               const auto dumpfile = dir.path / "memory.dump", asmfile = dir.path / "code.asm";
               answers = {"C200", "4"};
               dbg().cmdsavedump(dumpfile.string());
               EXPECT_EQ(yubtest::readbytes(dumpfile), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}));
               answers = {"0150", "B"};
               dbg().cmdsaveasm(asmfile.string());
               const auto listing = yubtest::readbytes(asmfile);
               const std::string text(listing.begin(), listing.end());
               EXPECT_NE(text.find("call"), std::string::npos) << text;
               EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text; // ld, ld, ld, call
               // Symbols off and on: without a symbol file Tab leaves them off.
               press(code, Qt::Key_Tab);
               EXPECT_FALSE(dbg().listing.state.showsymbols);
           }});
}

// The menu entries the other tests do not reach, each as the user chooses it.
TEST_F(debugwindow, TheRemainingMenuEntries) {
    stopat(0x0158, {[&] {
                        tscrollerasm* code = dbg().codeview();
                        // Search, then go on searching from the line found.
                        code->setFocus();
                        code->gotoaddress(0x0150);
                        answers = {"ld"};
                        dbg().action("Search string (eg. 'ld a,')")->trigger();
                        EXPECT_EQ(code->cursoraddress(), 0x0152);
                        dbg().action("Continue search")->trigger();
                        EXPECT_EQ(code->cursoraddress(), 0x0155);
                        // The profiler's breakpoint comes and goes with its entries.
                        auto profiling = [&] {
                            return std::any_of(core().breakpoints().begin(), core().breakpoints().end(),
                                               [](const tbreakpoint& b) { return b.kind == kind_profiler; });
                        };
                        dbg().action("start execution profiler")->trigger();
                        EXPECT_TRUE(profiling());
                        dbg().action("stop execution profiler")->trigger();
                        EXPECT_FALSE(profiling());
                        // The symbol file beside the ROM, read again on request.
                        std::ofstream(rompath.parent_path() / "game.sym") << "00:0150 start\n02:4010 sub\n";
                        dbg().action("reload SYM file")->trigger();
                        ASSERT_TRUE(core().symbols.findsymbol("sub"));
                        EXPECT_EQ(core().symbols.findsymbol("sub")->address, 0x4010);
                        // Cartridge RAM the program has not enabled: shown once forced.
                        tscrollermemmap* memory = dbg().memoryview();
                        memory->setFocus();
                        memory->gotoaddress(0xA000);
                        const bool before = dbg().edit.forcememvisible;
                        dbg().action("Force memory visibility")->trigger();
                        EXPECT_NE(dbg().edit.forcememvisible, before);
                        dbg().action("Force memory visibility")->trigger();
                        // The viewers open from the Window menu.
                        dbg().action("VRAM viewer")->trigger();
                        EXPECT_TRUE(dbg().vramwindow().isVisible());
                        dbg().vramwindow().hide();
                        dbg().action("IO map")->trigger();
                        EXPECT_TRUE(dbg().iomapwindow().isVisible());
                        dbg().iomapwindow().hide();
                        // Animate until a breakpoint: the views follow every instruction on the way.
                        core().togglebreakpoint(-1, 0x4011);
                        core().rebuildmaps();
                        dbg().action("Animate (Alt+A)")->trigger();
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x4011);
                        EXPECT_EQ(dbg().codeview()->cursoraddress(), 0x4011);
                        core().deleteall();
                        core().rebuildmaps();
                        // Reset: the machine starts again and the debugger holds it at the start.
                        dbg().action("Reset (numpad *)")->trigger();
                        EXPECT_EQ(dbg().currentpc, 0x0100);
                        dbg().cmdrun();
                    }});
}

// "Reload SRAM": the battery file read again over the cartridge RAM.
TEST_F(debugwindow, ReloadSramReadsTheBatteryFileAgain) {
    const auto rom = dir.file("bat.gb", yubtest::batteryrom(0x03, 0x02));
    ASSERT_TRUE(w->openrom(rom.string()));
    dir.file("bat.sav", std::vector<uint8_t>(0x2000, 0x5A));
    dbg().action("Reload SRAM")->trigger();
    EXPECT_EQ(cart().ram()[0], 0x5A);
    EXPECT_EQ(cart().ram()[0x1FFF], 0x5A);
}

TEST_F(debugwindow, NextLineStepsOverTheCallAndStepOutLeavesIt) {
    stopat(0x0158, {[&] { dbg().action("Run to Next line")->trigger(); },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x015B); // over the call
                        dbg().codeview()->gotoaddress(0x4010);
                        dbg().action("Run to Cursor")->trigger();
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x4010);
                        dbg().action("Step out")->trigger();
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x015B); // back after the call
                        // Entries that only move the views or copy.
                        tscrollerasm* code = dbg().codeview();
                        code->setFocus();
                        code->gotoaddress(0x0100);
                        dbg().action("go to PC")->trigger();
                        EXPECT_EQ(code->cursoraddress(), 0x015B);
                        dbg().action("Copy line")->trigger();
                        EXPECT_EQ(QApplication::clipboard()->text(), code->shownline(code->cursorline()));
                        dbg().action("Toggle breakpoint")->trigger();
                        EXPECT_EQ(dbg().breakpointat(0, 0x015B), 1);
                        dbg().action("Toggle breakpoint")->trigger();
                        EXPECT_EQ(dbg().breakpointat(0, 0x015B), 0);
                        dbg().action("force code view")->trigger();
                        EXPECT_TRUE(dbg().listing.state.forceascode);
                        // Forced, the header's logo reads as instructions: a line starts at 0x0104.
                        EXPECT_EQ(dbg().listing.line(dbg().listing.lineof(0x0104)).kind, line_code);
                        dbg().action("force code view")->trigger();
                    }});
}

#ifdef YUB_DAP_GAME
// A C program built by SDCC with its debug file, loaded from the menu: the code view shows the
// source line beside the instruction that starts it, and the Run menu steps by source line.
TEST_F(debugwindow, SourceLinesBesideTheCodeAndStepsByLine) {
    const std::filesystem::path built(YUB_DAP_GAME);
    for (const char* ext : {".gb", ".noi"})
        std::filesystem::copy_file(std::filesystem::path(built).replace_extension(ext),
                                   dir.path / (std::string("cgame") + ext));
    std::filesystem::copy_file(std::filesystem::path(built).replace_extension(".cdb"),
                               dir.path / "build.cdb");
    std::filesystem::copy_file(std::filesystem::path(YUB_DAP_SRC) / "game.c", dir.path / "game.c");
    std::map<std::string, int> marks; // "// @move" and the like, by line
    std::ifstream source(dir.path / "game.c");
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (const size_t at = line.find("// @"); at != std::string::npos) marks[line.substr(at + 4)] = number;
    }
    ASSERT_TRUE(w->openrom((dir.path / "cgame.gb").string()));
    EXPECT_FALSE(core().debuginfo.loaded()); // no "cgame.cdb" beside the ROM
    ASSERT_TRUE(dbg().action("Load debug files..."));
    dbg().loaddebugfiles({dir.path / "build.cdb", dir.path / "missing.noi"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "debug files: cannot read " + (dir.path / "missing.noi").string() + "\n");
    ASSERT_TRUE(core().debuginfo.loaded());
    const auto at = core().debuginfo.addressesof("game.c", marks["move"]);
    ASSERT_FALSE(at.empty());
    const auto line = [&] {
        const auto pos = core().debuginfo.lineat(-1, dbg().currentpc);
        return pos ? pos->line : 0;
    };
    stopat(at[0].address,
           {[&] {
                tscrollerasm* code = dbg().codeview();
                const std::string shown = code->shownline(code->cursorline()).toStdString();
                EXPECT_NE(shown.find("; game.c:" + std::to_string(marks["move"]) + ": move_player();"),
                          std::string::npos)
                    << shown;
                dbg().action("Step into source line")->trigger();
            },
            [&] {
                EXPECT_EQ(line(), marks["move-first"]);
                dbg().action("Step out of source function")->trigger();
            },
            [&] {
                EXPECT_EQ(line(), marks["move"]); // back in main, after the call
                dbg().action("Next source line")->trigger();
            },
            [&] {
                EXPECT_GT(line(), marks["move"]);
                EXPECT_LE(line(), marks["round"]);
            }});
}
#endif

TEST_F(debugwindow, WhileTheGameRunsKeysPlayIt) {
    // Not stopped: the views take no keys; they reach the main window's joypads instead.
    dbg().show();
    dbg().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dbg()));
    tscrollerasm* code = dbg().codeview();
    const int line = code->cursorline();
    press(code, Qt::Key_Down);
    EXPECT_EQ(code->cursorline(), line);
    press(code, Qt::Key_3, Qt::NoModifier, "3");
    EXPECT_TRUE(asked.empty());                          // typing opens no editor
    EXPECT_EQ(w->loop().keyboardevents().keys[0x28], 1); // VK_DOWN held for the game
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(code, &up);
    EXPECT_EQ(w->loop().keyboardevents().keys[0x28], 0);
}

} // namespace

namespace {

// The window made before the ROM (as the program makes it) and shown first at a stop: the code
// view lays out the ROM's instructions, not a line per byte of what was there when it was made;
// code the program copies into RAM shows as instructions at the next stop.
TEST_F(debugwindow, TheCodeViewFollowsMemoryFromTheFirstStop) {
    auto start = [&](uint16_t a) {
        const tlisting& l = dbg().listing;
        return l.line(l.lineof(a)).address;
    };
    stopat(0x0150, {[&] {
                        EXPECT_EQ(start(0x0150), 0x0150);
                        EXPECT_EQ(start(0x0151), 0x0150) << "a line for each byte";
                        EXPECT_EQ(start(0x0152), 0x0152);
                        // The program's own writes, not the debugger's: ld a,5 / ld b,6 / ret.
                        const uint8_t code[] = {0x3E, 0x05, 0x06, 0x06, 0xC9};
                        for (int i = 0; i < 5; ++i) gb().writemem(uint16_t(0xC100 + i), code[i]);
                        dbg().setviewbank(0xC100, -1);
                        dbg().codeview()->gotoaddress(0xC100);
                        dbg().cmdtrace();
                    },
                    [&] {
                        EXPECT_EQ(start(0xC101), 0xC100)
                            << dbg().codeview()->shownline(dbg().listing.lineof(0xC101)).toStdString();
                        EXPECT_EQ(start(0xC103), 0xC102);
                    }});
}

// The window's settings from the settings file take effect when they are read at start, without
// the options dialog: letter case, colours, font size, geometry.
TEST_F(debugwindow, TheSettingsFileShapesTheWindowAtStart) {
    tsettings s = w->loop().settings;
    s.DebugLowercase = false;
    s.DebugBgColor = 0x00112233;
    s.DebugFontSize = 14;
    w->loop().settings = s;
    w->usesettingsfile(dir.path / "yub.ini", s);
    EXPECT_EQ(dbg().colors.background, QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(dbg().codeview()->font().pointSize(), 14);
    stopat(0x0150, {[&] {
               const std::string line = dbg().listing.linetext(dbg().listing.lineof(0x0150));
               EXPECT_NE(line.find("LD   A,02"), std::string::npos) << line;
           }});
}

} // namespace

namespace {

// While the game runs, the window's function keys do the main window's jobs: F3 the slot picker,
// F5 to F8 the sound channels, Shift+F5 the VRAM viewer, F10 the cheats, Shift+F10 the I/O map.
// Stopped, the keypad's "*" resets the machine.
TEST_F(debugwindow, FunctionKeysWhileTheGameRunsAndTheResetKeyWhileStopped) {
    dbg().show();
    dbg().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dbg()));
    int picker = 0, cheats = 0;
    dbg().openslotpicker = [&] { ++picker; };
    dbg().opencheats = [&] { ++cheats; };
    tscrollerasm* code = dbg().codeview();
    auto stroke = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(code, k, mods);
        QKeyEvent up(QEvent::KeyRelease, k, mods);
        QApplication::sendEvent(code, &up);
    };
    stroke(Qt::Key_F3);
    EXPECT_EQ(picker, 1);
    stroke(Qt::Key_F6);
    stroke(Qt::Key_F8);
    EXPECT_EQ(w->loop().mutedchannels, 0b1010);
    stroke(Qt::Key_F5);
    EXPECT_EQ(w->loop().mutedchannels, 0b1011);
    stroke(Qt::Key_F6);
    EXPECT_EQ(w->loop().mutedchannels, 0b1001);
    stroke(Qt::Key_F10);
    EXPECT_EQ(cheats, 1);
    stroke(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(dbg().vramwindow().isVisible());
    stroke(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(dbg().iomapwindow().isVisible());
    dbg().vramwindow().hide();
    dbg().iomapwindow().hide();

    stopat(0x0158, {[&] {
               EXPECT_NE(gb().cpu.PC, 0x0100);
               press(code, Qt::Key_Asterisk, Qt::KeypadModifier, "*");
               EXPECT_EQ(gb().cpu.PC, 0x0100) << "the machine was not reset";
               EXPECT_EQ(dbg().currentpc, 0x0100);
           }});
}

} // namespace

namespace {

// F2 on the line of a conditional breakpoint takes it away, as on a plain one.
TEST_F(debugwindow, ToggleBreakpointRemovesAConditionalOne) {
    stopat(0x0150, {[&] {
               tbreakpoint bp;
               bp.bank = dbg().breakbank(0x0155);
               bp.address = 0x0155;
               bp.kind = kind_conditional;
               ASSERT_TRUE(parsecondition("A=$02", bp));
               core().addbreakpoint(bp);
               dbg().codeview()->gotoaddress(0x0155);
               EXPECT_EQ(dbg().breakpointat(bp.bank, 0x0155), 1);
               dbg().action("Toggle breakpoint")->trigger();
               EXPECT_EQ(dbg().breakpointat(bp.bank, 0x0155), 0);
               for (const tbreakpoint& b : core().breakpoints())
                   EXPECT_TRUE(b.temporary || b.address != 0x0155) << "a breakpoint stays at 0155";
           }});
}

// The memory view's cursor is drawn over the byte it stands on, to the last column of the line,
// whatever the font's advance (rarely a whole number of pixels).
TEST_F(debugwindow, TheMemoryCursorIsDrawnOverItsByte) {
    stopat(0x0150, {[&] {
               tscrollermemmap* m = dbg().memoryview();
               m->setFocus();
               for (int column : {0, 15}) {
                   SCOPED_TRACE(column);
                   m->gotoaddress(0xC000 + column);
                   m->invalidatelines();
                   m->redraw();
                   const QImage p = m->picture();
                   const int row = m->cursorline() - m->topline();
                   // A row near the line's bottom, below the glyphs: there the highlight is all one colour.
                   const int y = int(((row + 1) * m->lineheight()) * p.devicePixelRatio()) - 2;
                   const QRgb hilight = dbg().colors.hilight.rgb();
                   const std::string text = m->shownline(m->cursorline()).toStdString();
                   const QFontMetricsF metrics(m->font());
                   // The first run of the highlight's colour right of the address (glyphs' edges
                   // are single pixels, the highlight is a filled box).
                   auto ishilight = [&](int x) { return (p.pixel(x, y) & 0xFFFFFF) == (hilight & 0xFFFFFF); };
                   int first = -1;
                   const int from =
                       int((m->margin() + metrics.horizontalAdvance("WRA0:C000")) * p.devicePixelRatio());
                   for (int x = from; x + 3 < p.width() && first < 0; ++x)
                       if (ishilight(x) && ishilight(x + 1) && ishilight(x + 2)) first = x;
                   const double expected =
                       (m->margin() +
                        metrics.horizontalAdvance(QString::fromStdString(text.substr(0, 11 + 3 * column)))) *
                       p.devicePixelRatio();
                   EXPECT_NEAR(first, expected, 1.5 * p.devicePixelRatio()) << text;
               }
           }});
}

} // namespace

namespace {

// The profiler keeps what logging collected when break mode starts; "clear" empties it, and the
// Debug menu says how many addresses were seen.
TEST_F(debugwindow, TheProfilerKeepsItsLogAcrossModesAndCounts) {
    uint32_t seen = 0;
    auto menutext = [&] {
        QMenu* debug = nullptr;
        for (QAction* a : dbg().menuBar()->actions())
            if (a->text() == "&Debug") debug = a->menu();
        emit debug->aboutToShow();
        for (QAction* a : debug->actions())
            if (a->text().startsWith("execution profiler:")) return a->text().toStdString();
        return std::string();
    };
    stopat(0x0150, {[&] {
                        dbg().action("start execution profiler")->trigger();
                        dbg().cmdtrace();
                    },
                    [&] { dbg().cmdtrace(); },
                    [&] {
                        seen = core().profiler.seencount;
                        EXPECT_GE(seen, 2u);
                        EXPECT_EQ(menutext(),
                                  "execution profiler: " + std::to_string(seen) + " addresses seen");
                        dbg().action("start execution profiler (break on new code)")->trigger();
                        EXPECT_EQ(core().profiler.seencount, seen) << "break mode threw the log away";
                        dbg().action("clear execution profiler buffer")->trigger();
                        EXPECT_EQ(core().profiler.seencount, 0u);
                        EXPECT_EQ(menutext(), "execution profiler: 0 addresses seen");
                        dbg().action("stop execution profiler")->trigger();
                    }});
}

} // namespace

namespace {

// From the memory view: a value, a text and bytes are found after the cursor, then the next and
// the previous match; a pattern that cannot be read is named and asked again.
TEST_F(debugwindow, MemorySearchFindsBytesTextsAndValuesBothWays) {
    stopat(0x0150, {[&] {
               for (uint16_t at : {0xC010, 0xC200}) {
                   dbg().debugwrite(at, 0x34);
                   dbg().debugwrite(uint16_t(at + 1), 0x12);
               }
               for (int i = 0; i < 4; ++i) dbg().debugwrite(uint16_t(0xD000 + i), uint8_t("GAME"[i]));
               tscrollermemmap* m = dbg().memoryview();
               m->setFocus();
               m->gotoaddress(0xC000);
               answers = {"#zz", "#4660"};
               dbg().action("Search memory (bytes, \"text\" or #value)")->trigger();
               EXPECT_EQ(boxes.size(), 1u) << "the unreadable pattern is not named";
               EXPECT_EQ(m->cursoraddress(), 0xC010);
               dbg().action("Find next in memory")->trigger();
               EXPECT_EQ(m->cursoraddress(), 0xC200);
               dbg().action("Find previous in memory")->trigger();
               EXPECT_EQ(m->cursoraddress(), 0xC010);
               answers = {"\"GAME\""};
               dbg().action("Search memory (bytes, \"text\" or #value)")->trigger();
               EXPECT_EQ(m->cursoraddress(), 0xD000);
               answers = {"47 41 4d"};
               m->gotoaddress(0xC000);
               dbg().action("Search memory (bytes, \"text\" or #value)")->trigger();
               EXPECT_EQ(m->cursoraddress(), 0xD000);
           }});
}

} // namespace

namespace {

// The call stack window follows the call into bank 2 and goes to a frame's return site on a
// double click; the stack view names the return address on the stack.
TEST_F(debugwindow, TheCallStackWindowFollowsCallsAndTheStackViewNamesReturns) {
    auto trace = [&] { dbg().cmdtrace(); };
    stopat(0x0150, {[&] {
                        dbg().action("call stack")->trigger();
                        EXPECT_TRUE(core().trackingcallstack());
                        trace();
                    },
                    trace, trace, trace,
                    [&] {
                        ASSERT_EQ(dbg().currentpc, 0x4010);
                        QListWidget* list = dbg().callstackwindow().list();
                        ASSERT_EQ(list->count(), 2);
                        EXPECT_TRUE(list->item(0)->text().startsWith("#0 4010"))
                            << list->item(0)->text().toStdString();
                        EXPECT_TRUE(list->item(1)->text().startsWith("#1 015B"))
                            << list->item(1)->text().toStdString();
                        EXPECT_TRUE(list->item(1)->text().contains("call to 4010 at 0158"));
                        emit list->itemDoubleClicked(list->item(1));
                        EXPECT_EQ(dbg().codeview()->cursoraddress(), 0x015B);
                        tscrollerstack* stack = dbg().stackview();
                        const QString top = stack->shownline(stack->cursorline());
                        EXPECT_TRUE(top.contains("015B <")) << top.toStdString();
                        trace(); // ld a,(hl)
                    },
                    [&] { trace(); }, // ret
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x015B);
                        EXPECT_EQ(dbg().callstackwindow().list()->count(), 1)
                            << "the return dropped the frame";
                        dbg().callstackwindow().hide();
                        EXPECT_FALSE(core().trackingcallstack()) << "followed with nobody looking";
                    }});
}

// Watches are typed into the window's table, shown at each stop, changed in place and removed by
// emptying their row.
TEST_F(debugwindow, WatchesAreEditedInTheTableAndShownAtEachStop) {
    stopat(0x0158, {[&] {
               dbg().debugwrite(0xC000, 0x5A);
               dbg().debugwrite(0xC001, 0x12);
               dbg().action("watches")->trigger();
               QTableWidget* t = dbg().watcheswindow().table();
               ASSERT_EQ(t->rowCount(), 1);
               t->item(0, 0)->setText("c000");
               QCoreApplication::processEvents();
               ASSERT_EQ(t->rowCount(), 2);
               EXPECT_EQ(t->item(0, 1)->text().toStdString(), "5A");
               t->item(1, 0)->setText("hl:w");
               QCoreApplication::processEvents();
               ASSERT_EQ(t->rowCount(), 3);
               EXPECT_EQ(t->item(1, 1)->text().toStdString(), "125A") << "the word at HL";
               t->item(0, 0)->setText("c000,d");
               QCoreApplication::processEvents();
               EXPECT_EQ(t->item(0, 1)->text().toStdString(), "90");
               t->item(1, 0)->setText("");
               QCoreApplication::processEvents();
               EXPECT_EQ(t->rowCount(), 2);
               EXPECT_EQ(core().watches.items().size(), 1u);
               dbg().watcheswindow().hide();
           }});
}

// The trace log from the window: every instruction between start and stop, one line each; a file
// that cannot be made is said in a box.
TEST_F(debugwindow, TheTraceLogIsStartedAndStoppedFromTheWindow) {
    const auto file = dir.path / "run.trace.txt";
    auto trace = [&] { dbg().cmdtrace(); };
    stopat(0x0150, {[&] {
                        EXPECT_FALSE(dbg().cmdstarttrace((dir.path / "no" / "such" / "t.txt").string()));
                        EXPECT_EQ(boxes.size(), 1u);
                        EXPECT_TRUE(dbg().cmdstarttrace(file.string()));
                        trace();
                    },
                    trace,
                    [&] {
                        dbg().action("Stop trace log")->trigger();
                        EXPECT_FALSE(core().tracing());
                        EXPECT_TRUE(dbg().statustext().startsWith("trace log: 3 instructions"))
                            << dbg().statustext().toStdString();
                    }});
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The two that ran, and the one the machine stood before when the log was stopped.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("00:0150", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("00:0152", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("00:0155", 0), 0u) << lines[2];
}

} // namespace

namespace {

// A state loaded while the machine is stopped keeps the stop: the window stays in its stop with its
// reason, the machine where the state put it.
TEST_F(debugwindow, AStateLoadedWhileStoppedKeepsTheStopAndItsReason) {
    const auto file = dir.path / "here.sn1";
    tbreakpoint bp;
    bp.address = 0x0158;
    bp.bank = -1;
    core().addbreakpoint(bp);
    std::string caption;
    stopat(0x0155, {[&] {
                        savestatefile(file, gb(), w->loop().md5(), w->loop().rompath());
                        dbg().cmdrun();
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x0158);
                        caption = dbg().windowTitle().toStdString();
                        EXPECT_EQ(caption.rfind("breakpoint - ", 0), 0u) << caption;
                        // The stopped machine is inside its frame: the load comes once it is left,
                        // and the machine stops again where the state put it.
                        w->loop().loadstatefile(file.string());
                    },
                    [&] {
                        EXPECT_EQ(gb().cpu.PC, 0x0155);
                        EXPECT_EQ(dbg().currentpc, 0x0155);
                        EXPECT_EQ(dbg().windowTitle().toStdString(), caption) << "the stop's reason is gone";
                        core().deleteall();
                    }});
}

} // namespace

namespace {

// At its first size the right pane shows the register lines, the flags' letters and the stack's
// words with the routine they return into, none cut off.
TEST_F(debugwindow, TheRightPaneShowsItsLinesWhole) {
    stopat(0x4010, {[&] {
               dbg().resize(900, 560);
               QCoreApplication::processEvents();
               tscrollerregs* regs = dbg().registerview();
               const QFontMetricsF m(regs->font());
               for (int line = 0; line < 8; ++line)
                   EXPECT_LE(m.horizontalAdvance(regs->shownline(line)),
                             regs->viewport()->width() - regs->margin())
                       << regs->shownline(line).toStdString();
               for (QCheckBox* box : dbg().flagboxes)
                   EXPECT_LE(box->geometry().left() + box->sizeHint().width(),
                             dbg().centralWidget()->width());
               tscrollerstack* stack = dbg().stackview();
               const QString top = stack->shownline(stack->cursorline());
               EXPECT_TRUE(top.contains("<ret")) << top.toStdString();
               EXPECT_LE(m.horizontalAdvance(top), stack->viewport()->width() - stack->margin())
                   << top.toStdString();
           }});
}

} // namespace

namespace yubtest {

// Step back (Shift+F7), run back (Shift+F9) and back to frame start (Shift+F3): the history
// replays the machine to the place, and the window stops there.
TEST_F(debugwindow, StepBackRunBackAndBackToFrameStart) {
    const auto shifted = [&](int k) {
        QApplication::setActiveWindow(&dbg());
        QTest::keyClick(&dbg(), Qt::Key(k), Qt::ShiftModifier);
    };
    cpustate at0158;
    int64_t framestart = -1;
    stopat(0x0158, {[&] {
                        at0158 = gb().cpu;
                        typekey(Qt::Key_F7); // into the call
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x4010);
                        shifted(Qt::Key_F7);
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x0158);
                        EXPECT_EQ(gb().cpu.SP, at0158.SP);
                        EXPECT_EQ(gb().cpu.HL, at0158.HL);
                        EXPECT_EQ(gb().cpu.A, at0158.A);
                        tbreakpoint bp;
                        bp.address = 0x0155;
                        core().addbreakpoint(bp);
                        shifted(Qt::Key_F9);
                    },
                    [&] {
                        EXPECT_EQ(dbg().currentpc, 0x0155) << "the last pass at the breakpoint";
                        EXPECT_EQ(gb().cpu.A, 2) << "after ld a,2";
                        EXPECT_NE(gb().cpu.HL, 0xC000) << "before the first ld hl,C000";
                        core().deleteall();
                        framestart = w->loop().rewinder().frame();
                        shifted(Qt::Key_F3);
                    },
                    [&] {
                        EXPECT_EQ(w->loop().rewinder().frame(), framestart) << "the same frame";
                        EXPECT_NE(dbg().currentpc, 0x0155);
                    }});
    EXPECT_TRUE(dbg().action("Step back") && dbg().action("Run back") && dbg().action("Back to frame start"));
}

} // namespace yubtest
