// Save states from the driver: the numbered slots, state files, and the search for the ROM a state
// belongs to.
#include "driver/mainloop.h"
#include <algorithm>

namespace yub {

namespace fs = std::filesystem;

fs::path tmainloop::slotfile(int slot) const {
    if (savebasepath_.empty()) return {};
    return slotfilename(savebasepath_, std::clamp(slot, 0, 9));
}

int32_t tmainloop::configsignature() const {
    return (gb->model.sgbmode ? 1 : 0) | (gb->model.gbcmode ? 2 : 0) | (rompath_.empty() ? 0 : 4);
}

void tmainloop::savestateslot() {
    if (rompath_.empty()) return;
    const fs::path file = slotfile(stateslot);
    const std::string romfile = settings.StateRomPath ? rompath_ : fs::path(rompath_).filename().string();
    try {
        savestatefile(file, *gb, md5cache, romfile);
    } catch (const std::exception& e) {
        window.messagebox(e.what(), "error while saving " + file.string(), mb_ok);
        return;
    }
    window.addrecentstate(file.string());
    showmessage("state saved", "state " + std::to_string(stateslot) + " saved");
}

void tmainloop::loadstateslot() {
    if (!rompath_.empty()) loadstatefile(slotfile(stateslot).string(), 1);
}

bool tmainloop::loadromforstate(const std::string& romname, const std::string& statefile,
                                std::string& error) {
    error = "failed to load the rom for savestate";
    // A name with a folder was saved with the full path: that file first, quietly.
    std::string tried;
    if (romname.find_first_of("/\\") != std::string::npos) {
        tried = romname;
        if (const int r = loadromchecked(romname, false, true); r != 0) return r == 1 || !rompath_.empty();
    }
    fs::path romdir = settings.RomDir;
    if (!romdir.empty() && romdir.is_relative() && !programdir.empty()) romdir = programdir / romdir;
    std::string found = findromforstate(romname, statefile, romdir).string();
    if (found.empty()) found = window.openromdialog("find rom for savestate");
    if (found.empty() || found == tried) return false;
    const int r = loadromchecked(found, false, false);
    // "No" to a ROM whose digest differs keeps the loaded ROM, and the state goes into it.
    return r == 1 || (r == 2 && !rompath_.empty());
}

bool tmainloop::loadstatefile(const std::string& file, int flag) {
    // The stopped machine is inside its frame: the debugger loads it once the frame is left.
    if (debugger_->isstopped()) {
        debugger_->schedulestateload(file, flag);
        return true;
    }
    const int32_t before = configsignature();
    std::string error;
    bool loaded = false;
    // An edited image has another digest than the one remembered for the file.
    if (debugger_->rommodified) md5cache.clear();
    try {
        // The slot picker loads whatever state a slot of this ROM holds.
        const bool ignoreromname = flag == 2;
        tloadresult r = yub::loadstatefile(file, *gb, md5cache, rompath_, ignoreromname, load_normal,
                                           settings.StateAutoConvert);
        if (r.result == 2 && debugger_->rommodified &&
            fs::path(r.text).filename() == fs::path(rompath_).filename()) {
            // The state's ROM is this file before the edits: keep them and load into it, reload
            // the file, or leave everything as it is.
            const int answer = window.messagebox("You modified the rom. Do you want to keep your changes?",
                                                 "warning", mb_yesnocancel);
            if (answer == id_cancel) return false;
            if (answer == id_yes)
                r = yub::loadstatefile(file, *gb, md5cache, rompath_, ignoreromname, load_keepmodified,
                                       settings.StateAutoConvert);
        }
        if (r.result == 2) {
            expectmd5 = r.digestexpected;
            expectedmd5 = r.expected;
            const std::string romname = r.text;
            if (loadromforstate(romname, file, error)) {
                expectmd5 = false;
                r = yub::loadstatefile(file, *gb, md5cache, rompath_, ignoreromname, load_intocurrent,
                                       settings.StateAutoConvert);
            }
        }
        if (r.result == 0)
            loaded = true;
        else if (r.result == 3)
            error = r.text;
    } catch (const std::exception& e) {
        error = e.what();
    }
    expectmd5 = false;
    if (!loaded) {
        showmessage("load state failed: " + error);
        // A file the user named (command line, drop, menu) deserves more than the caption's
        // moment; a quick load of an empty slot does not.
        if (flag != 1) window.messagebox("load state failed: " + error, "error", mb_ok);
        return false;
    }
    showmessage("state loaded", flag == 1 ? "state " + std::to_string(stateslot) + " loaded"
                                          : "state loaded: " + fs::path(file).filename().string());
    rewinder_->cut();
    if (debugger_->frontend) debugger_->frontend->stateloaded(file);
    if (configsignature() != before || settings.RecordMovie || settings.RecordAVI || settings.WavFileOut ||
        settings.Outchan)
        applysettings(false);
    else
        refreshsgb();
    joysleep_.skip(3);
    return true;
}

} // namespace yub
