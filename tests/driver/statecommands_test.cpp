// Save states through the driver: the slots and their hotkeys, state files of other ROMs with the
// search for their ROM, the digest question, and the messages the user sees.
#include "cart/mbcbase.h"
#include "cart/savefile.h"
#include "cheats/cheatcodes.h"
#include "cheats/cheatlist.h"
#include "driverfixture.h"
#include "tempdir.h"
#include <gtest/gtest.h>
#include <map>

using namespace yub;
using namespace yubtest;
namespace fs = std::filesystem;

namespace {

// A 32 KiB ROM counting in A forever (INC A; JR -3), so every frame leaves another machine state.
// variant changes a byte of the header title, and with it the digest.
fs::path countingrom(const ttempdir& dir, const std::string& name, uint8_t variant = 0) {
    std::vector<uint8_t> image(0x8000, 0);
    image[0x100] = 0x3C;
    image[0x101] = 0x18;
    image[0x102] = 0xFD;
    image[0x134] = 'C';
    image[0x135] = uint8_t('A' + variant);
    return dir.file(name, image);
}

struct statedriver : fakedriver {
    ttempdir dir;
    statedriver() : fakedriver(false) {
        loop.settings.cart.LoadRomWarnings = loop.settings.cart.LoadRomErrors = false;
        loop.settings.RomDir.clear();
    }
    bool load(const fs::path& rom) { return loop.loadrom(rom.string(), true); }
    // The machine's state as a state file holds it, without the scheduler's bookkeeping of the frame
    // (halted units, where the frame began), which the loop resets after every frame, and the sound
    // unit's synthesis and catching up with its output, which a restarted sound output resets.
    std::vector<uint8_t> snapshot() { return chunks(std::string()); }
    // The chunks that differ between two snapshots, by name (for failure messages).
    static std::string differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        const auto split = [](const std::vector<uint8_t>& all) {
            std::map<std::string, std::vector<uint8_t>> m;
            for (size_t at = 0; at < all.size();) {
                const size_t name = at;
                while (all[at] != 0) ++at;
                const uint32_t size = uint32_t(all[at + 1]) | uint32_t(all[at + 2]) << 8 |
                                      uint32_t(all[at + 3]) << 16 | uint32_t(all[at + 4]) << 24;
                m[std::string(all.begin() + long(name), all.begin() + long(at))] =
                    std::vector<uint8_t>(all.begin() + long(at), all.begin() + long(at + 5 + size));
                at += 5 + size;
            }
            return m;
        };
        const auto ma = split(a), mb = split(b);
        std::string out;
        for (const auto& [name, bytes] : ma)
            if (!mb.contains(name) || mb.at(name) != bytes) out += name + " ";
        return out;
    }
    // Also without one more chunk.
    std::vector<uint8_t> chunks(const std::string& without) {
        const std::vector<uint8_t> all = savestatebytes(loop.machine(), loop.md5(), "x");
        std::vector<uint8_t> kept;
        for (size_t at = 0; at < all.size();) {
            const size_t name = at;
            while (all[at] != 0) ++at;
            const uint32_t size = uint32_t(all[at + 1]) | uint32_t(all[at + 2]) << 8 |
                                  uint32_t(all[at + 3]) << 16 | uint32_t(all[at + 4]) << 24;
            const size_t end = at + 5 + size;
            const std::string chunk(all.begin() + long(name), all.begin() + long(at));
            if (chunk != "gb_sched" && chunk != "s_st3" && chunk != "s_synth" && chunk != without)
                kept.insert(kept.end(), all.begin() + long(name), all.begin() + long(end));
            at = end;
        }
        return kept;
    }
};

TEST(StateSlots, SlotFilesAreNamedByTheirDigit) {
    statedriver d;
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    for (int slot : {0, 1, 9}) {
        SCOPED_TRACE(slot);
        d.loop.stateslot = slot;
        d.loop.savestateslot();
        EXPECT_TRUE(fs::exists(d.dir.path / ("game.sn" + std::to_string(slot))));
        EXPECT_EQ(d.window.recentstates.back(), (d.dir.path / ("game.sn" + std::to_string(slot))).string());
        EXPECT_EQ(d.window.lastcaption, "yub - state saved");
    }
    EXPECT_TRUE(d.window.boxes.empty());
}

TEST(StateSlots, QuickSaveAndQuickLoadKeysRestoreTheMachine) {
    statedriver d;
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    d.loop.stateslot = 3;
    std::vector<uint8_t> saved;
    // F2 saves during frame 10; the machine runs on; F4 during frame 30 brings it back.
    d.runon(40, [&](int n) {
        if (n == 10) {
            // Taken at the next poll, before the machine runs again.
            d.loop.keydown(vk_f2);
            saved = d.snapshot();
        }
        if (n == 11) d.loop.keyup(vk_f2);
        if (n == 20) {
            EXPECT_NE(d.snapshot(), saved);
        }
        if (n == 30) d.loop.keydown(vk_f4);
        if (n == 31) {
            d.loop.keyup(vk_f4);
            EXPECT_EQ(d.loop.messagetext, "state loaded");
        }
    });
    ASSERT_TRUE(fs::exists(d.dir.path / "game.sn3"));
    // What the file holds is what the machine had when F2 was handled.
    EXPECT_TRUE(d.loop.loadstatefile((d.dir.path / "game.sn3").string()));
    EXPECT_EQ(d.snapshot(), saved);
    EXPECT_TRUE(d.window.boxes.empty());
}

TEST(StateSlots, RoundTripRestoresTheExactMachine) {
    statedriver d;
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    d.runon(5);
    d.loop.savestateslot();
    const std::vector<uint8_t> saved = d.snapshot();
    d.runon(7);
    ASSERT_NE(d.snapshot(), saved);
    d.loop.loadstateslot();
    EXPECT_EQ(d.snapshot(), saved);
    EXPECT_EQ(d.window.lastcaption, "yub - state loaded");
}

TEST(StateSlots, SaveThatCannotBeWrittenNamesTheFile) {
    statedriver d;
    d.loop.settings.cart.SaveRamDir = (d.dir.path / "missing" / "folder").string();
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    d.loop.savestateslot();
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second,
              "error while saving " + (d.dir.path / "missing" / "folder" / "game.sn1").string());
    EXPECT_EQ(d.window.boxes[0].first,
              "Unable to save state. To save, set the save dir to a writeable dir and try again.");
    EXPECT_TRUE(d.window.recentstates.empty());
}

// A relative "SaveRamDir" lies in the program's folder, where the start-up check looks for it: the
// slot file goes there, whatever the current folder is.
TEST(StateSlots, ARelativeSaveFolderIsTheProgramFolders) {
    statedriver d;
    const std::filesystem::path program = d.dir.path / "program";
    std::filesystem::create_directories(program / "saves");
    d.loop.programdir = program;
    d.loop.settings.cart.SaveRamDir = "saves";
    ASSERT_FALSE(yub::saveramdirwarning("saves", program)) << "the check looks elsewhere";
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    d.loop.savestateslot();
    EXPECT_TRUE(d.window.boxes.empty()) << d.window.boxes[0].first;
    EXPECT_TRUE(std::filesystem::exists(program / "saves" / "game.sn1"));
}

// A state saved while a Game Genie code patches the ROM records the ROM as it was loaded: with the
// code switched off it loads into the same game, with no question about another ROM.
TEST(StateSlots, AStateSavedWithACheatOnRecordsTheRomAsLoaded) {
    statedriver d;
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    yub::tcheat c;
    static_cast<yub::tcheatcode&>(c) = yub::encodecode(0x0100, 0x3C, 0x00); // inc a -> nop
    c.enabled = true;
    ASSERT_EQ(d.loop.cheats().add(c), "");
    ASSERT_EQ(d.loop.cheats().romwithoutpatches().at(0x100), 0x3C);
    d.runon(3);
    d.loop.savestateslot();
    // Another day: the code is off and the game loaded afresh.
    d.loop.cheats().disableall();
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    d.loop.loadstateslot();
    EXPECT_TRUE(d.window.boxes.empty()) << d.window.boxes[0].first;
    EXPECT_EQ(d.window.lastcaption, "yub - state loaded");
}

TEST(StateSlots, EmptySlotSaysSoInTheCaptionWithoutABox) {
    statedriver d;
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    const std::vector<uint8_t> before = d.snapshot();
    d.loop.stateslot = 7;
    d.loop.loadstateslot();
    EXPECT_TRUE(d.window.boxes.empty());
    EXPECT_EQ(d.loop.messagetext,
              "load state failed: could not open state file: " + (d.dir.path / "game.sn7").string());
    EXPECT_EQ(d.snapshot(), before);
}

TEST(StateSlots, NothingHappensWithoutARom) {
    statedriver d;
    d.loop.savestateslot();
    d.loop.loadstateslot();
    EXPECT_TRUE(d.window.boxes.empty());
    EXPECT_TRUE(d.loop.messagetext.empty());
    EXPECT_TRUE(fs::is_empty(d.dir.path));
}

TEST(StateFiles, BadFileLeavesTheMachineAsItWasAndTellsTheUser) {
    statedriver d;
    ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
    const std::vector<uint8_t> before = d.snapshot();
    const fs::path bad = d.dir.file("bad.sn1", {'Y', 'U', 'B', '1', '.', '0', 0, 9, 0, 0, 0});
    EXPECT_FALSE(d.loop.loadstatefile(bad.string()));
    EXPECT_EQ(d.snapshot(), before);
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second, "error");
    EXPECT_EQ(d.window.boxes[0].first.rfind("load state failed: ", 0), 0u) << d.window.boxes[0].first;
}

// A state of game A, loaded while game B runs (or nothing does): A is found and loaded first.
TEST(StateFiles, StateOfAnotherRomLoadsThatRomFirst) {
    for (bool otherloaded : {true, false}) {
        SCOPED_TRACE(otherloaded ? "B running" : "no ROM");
        statedriver d;
        const fs::path a = countingrom(d.dir, "a.gb", 0), b = countingrom(d.dir, "b.gb", 1);
        ASSERT_TRUE(d.load(a));
        d.runon(5);
        d.loop.savestateslot();
        const std::vector<uint8_t> saved = d.snapshot();
        if (otherloaded)
            ASSERT_TRUE(d.load(b));
        else
            d.loop.closerom();
        EXPECT_TRUE(d.loop.loadstatefile((d.dir.path / "a.sn1").string()));
        EXPECT_EQ(d.loop.rompath(), a.string());
        EXPECT_EQ(d.snapshot(), saved);
        EXPECT_TRUE(d.window.boxes.empty());
        EXPECT_TRUE(d.window.romdialogs.empty());
        EXPECT_FALSE(d.loop.expectmd5);
    }
}

TEST(StateFiles, RomFoundInTheRomFolderOrChosenByTheUser) {
    statedriver d;
    const fs::path a = countingrom(d.dir, "a.gb");
    ASSERT_TRUE(d.load(a));
    d.loop.savestateslot();
    fs::create_directory(d.dir.path / "roms");
    fs::create_directory(d.dir.path / "elsewhere");
    fs::rename(a, d.dir.path / "roms" / "a.gb");
    d.loop.closerom();

    // Not beside the state: the user is asked, and cancelling fails.
    EXPECT_FALSE(d.loop.loadstatefile((d.dir.path / "a.sn1").string()));
    EXPECT_EQ(d.window.romdialogs, std::vector<std::string>{"find rom for savestate"});
    EXPECT_EQ(d.loop.messagetext, "load state failed: failed to load the rom for savestate");
    EXPECT_TRUE(d.loop.rompath().empty());

    d.loop.settings.RomDir = (d.dir.path / "roms").string();
    EXPECT_TRUE(d.loop.loadstatefile((d.dir.path / "a.sn1").string()));
    EXPECT_EQ(d.loop.rompath(), (d.dir.path / "roms" / "a.gb").string());

    d.loop.closerom();
    d.loop.settings.RomDir.clear();
    fs::rename(d.dir.path / "roms" / "a.gb", d.dir.path / "elsewhere" / "renamed.gb");
    d.window.romdialoganswer = (d.dir.path / "elsewhere" / "renamed.gb").string();
    EXPECT_TRUE(d.loop.loadstatefile((d.dir.path / "a.sn1").string()));
    EXPECT_EQ(d.loop.rompath(), d.window.romdialoganswer);
}

// The state names a.gb, but a.gb now holds another dump: the user decides.
TEST(StateFiles, DigestMismatchAsksTheUser) {
    const struct {
        int answer;
        bool loaded;
        const char* rom; // the ROM loaded afterwards
    } cases[] = {{id_yes, true, "a.gb"}, {id_no, true, "b.gb"}, {id_cancel, false, "b.gb"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        statedriver d;
        ASSERT_TRUE(d.load(countingrom(d.dir, "a.gb", 0)));
        d.loop.savestateslot();
        countingrom(d.dir, "a.gb", 5);
        const fs::path b = countingrom(d.dir, "b.gb", 1);
        ASSERT_TRUE(d.load(b));
        d.window.boxanswer = k.answer;
        EXPECT_EQ(d.loop.loadstatefile((d.dir.path / "a.sn1").string()), k.loaded);
        ASSERT_GE(d.window.boxes.size(), 1u);
        EXPECT_EQ(d.window.boxes[0].second, "warning");
        EXPECT_NE(d.window.boxes[0].first.find("differs from expected hash"), std::string::npos);
        EXPECT_EQ(d.loop.rompath(), (d.dir.path / k.rom).string());
        // A later ROM load asks nothing.
        d.window.boxes.clear();
        EXPECT_TRUE(d.load(b));
        EXPECT_TRUE(d.window.boxes.empty());
    }
}

} // namespace

// The debugger's window loads a state while it holds the machine inside a frame: the load waits
// until the frame is left, then the machine stops again before the loaded state's first instruction.
struct stoppingfrontend : tdebugfrontend {
    std::function<void(tdebuggercore&, const tstopinfo&)> onstop;
    std::vector<std::string> loaded;
    void stopped(tdebuggercore& core, const tstopinfo& stop) override { onstop(core, stop); }
    void stateloaded(const std::string& file) override { loaded.push_back(file); }
};

TEST(StateFiles, LoadedWhileTheDebuggerHoldsTheMachine) {
    struct row {
        const char* name;
        bool fileexists;
    };
    for (const row& r : {row{"a saved state", true}, row{"a missing file", false}}) {
        SCOPED_TRACE(r.name);
        statedriver d;
        ASSERT_TRUE(d.load(countingrom(d.dir, "game.gb")));
        d.runon(5);
        d.loop.savestateslot();
        // The joypad's record also holds what the start of a frame resets, and the second stop
        // comes after the start of the frame that follows the load.
        const auto snapshot = [&] { return d.chunks("gb_joypad"); };
        const std::vector<uint8_t> saved = snapshot();
        const fs::path file = r.fileexists ? d.dir.path / "game.sn1" : d.dir.path / "none.sn1";
        d.runon(3);

        stoppingfrontend fe;
        std::vector<int32_t> reasons;
        std::vector<uint8_t> atsecondstop, atfirststop;
        fe.onstop = [&](tdebuggercore& core, const tstopinfo& stop) {
            reasons.push_back(stop.reason);
            if (reasons.size() == 1) {
                atfirststop = snapshot();
                const cpustate cpu = d.loop.machine().cpu;
                const uint32_t clock = d.loop.machine().clock();
                EXPECT_TRUE(d.loop.loadstatefile(file.string(), 0)) << "scheduled";
                EXPECT_FALSE(core.isstopped()) << "scheduling resumes the stop loop";
                EXPECT_TRUE(d.loop.machine().cpu.PC == cpu.PC && d.loop.machine().cpu.A == cpu.A &&
                            d.loop.machine().clock() == clock)
                    << "nothing is loaded inside the frame";
            } else {
                atsecondstop = snapshot();
                try {
                    core.doscheduledloadstate();
                    ADD_FAILURE() << "a scheduled load cannot run inside the stop loop";
                } catch (const std::logic_error& e) {
                    EXPECT_STREQ(e.what(), "doscheduledloadstate in debugger");
                }
                core.run();
            }
        };
        d.loop.debugger().frontend = &fe;
        d.loop.debugger().breaknext(reason_user);
        d.runon(2);
        d.loop.debugger().frontend = nullptr;

        EXPECT_EQ(reasons, (std::vector<int32_t>{reason_user, reason_nocaption}));
        EXPECT_FALSE(d.loop.debugger().stateloadscheduled());
        if (r.fileexists) {
            EXPECT_EQ(atsecondstop, saved)
                << "stopped before the loaded state's first instruction; differing: "
                << statedriver::differing(atsecondstop, saved);
            EXPECT_EQ(fe.loaded, std::vector<std::string>{file.string()});
            EXPECT_EQ(d.loop.messagetext, "state loaded");
        } else {
            EXPECT_EQ(atsecondstop, atfirststop)
                << "a failed load leaves the instruction not run; differing: "
                << statedriver::differing(atsecondstop, atfirststop);
            EXPECT_TRUE(fe.loaded.empty());
            ASSERT_EQ(d.window.boxes.size(), 1u);
            EXPECT_EQ(d.window.boxes[0].first.rfind("load state failed: ", 0), 0u);
        }
        EXPECT_NE(snapshot(), atsecondstop) << "the machine runs on after the second stop";
    }
}

TEST(StateFiles, ScheduledLoadRefusesToRunInTheWrongPlace) {
    statedriver d;
    tdebuggercore& core = d.loop.debugger();
    try {
        core.doscheduledloadstate();
        FAIL() << "nothing scheduled";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "doscheduledloadstate but no scheduled state");
    }
}

// A ROM changed through the debugger no longer has the digest its states were saved with: loading
// one asks whether to keep the edits (load into the edited image), drop them (reload the file) or
// do nothing.
TEST(StateFiles, StateOfTheUneditedRomAsksAboutTheEdits) {
    struct row {
        int answer;
        bool loaded;
        uint8_t byte; // at 0x0100 afterwards: 0x3C as in the file, 0x3D as edited
    };
    for (const row& r : {row{id_yes, true, 0x3D}, row{id_no, true, 0x3C}, row{id_cancel, false, 0x3D}}) {
        SCOPED_TRACE(r.answer);
        statedriver d;
        const fs::path rom = countingrom(d.dir, "game.gb");
        ASSERT_TRUE(d.load(rom));
        d.runon(5);
        d.loop.savestateslot();
        // The digest of the image in the state follows the edits.
        const auto snapshot = [&] { return d.chunks("rommd5"); };
        const std::vector<uint8_t> saved = snapshot();
        auto* cart = dynamic_cast<tcartmbcbase*>(d.loop.machine().cart());
        ASSERT_NE(cart, nullptr);
        cart->rom()[0x100] = 0x3D; // INC A becomes DEC A
        d.loop.debugger().rommodified = true;
        d.runon(3);
        const std::vector<uint8_t> before = snapshot();
        d.window.boxanswer = r.answer;
        EXPECT_EQ(d.loop.loadstatefile((d.dir.path / "game.sn1").string(), 1), r.loaded);
        ASSERT_GE(d.window.boxes.size(), 1u);
        EXPECT_EQ(d.window.boxes[0].first, "You modified the rom. Do you want to keep your changes?");
        EXPECT_EQ(d.window.boxes.size(), 1u) << d.window.boxes.back().first;
        EXPECT_EQ(snapshot(), r.loaded ? saved : before);
        cart = dynamic_cast<tcartmbcbase*>(d.loop.machine().cart());
        EXPECT_EQ(cart->rom()[0x100], r.byte);
        EXPECT_EQ(d.loop.rompath(), rom.string());
    }
}
