// yub-abcheck: every public test ROM and every game runs twice through yub-headless, with a
// setting on and off, and must give the same frames, sound, registers, serial output and clock.
// For settings that may only change host time (the wait-loop detector). With --against, the runs
// are of two builds instead (a change meant for speed against the build before it).
#include "manifest.h"
#include "process.h"
#include "testdata.h"
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace yub::conf;

namespace {

struct Program {
    fs::path rom;
    std::string model; // auto, dmg or cgb
};

// Reads in binary so that sound files compare byte for byte. A file that cannot be opened gives an
// empty string.
std::string readall(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns 2 so that a caller can tell a bad command line from found differences, which give 1.
int usage(const std::string& why) {
    std::cerr << "yub-abcheck: " << why << "\n"
              << "usage: yub-abcheck --headless FILE (--setting KEY | --against FILE) [--testroms DIR]\n"
              << "                   [--games DIR] [--frames N] [--jobs N] [--skip-code N]\n";
    return 2;
}

} // namespace

// Collects the programs first, lets the worker threads run each one twice, and reports once all
// have finished. The exit code is 0 when everything matched, 1 when something differed or a run
// failed, 2 for bad arguments, and the skip code when there was nothing to run.
int main(int argc, char** argv) {
    fs::path headless, against, testroms = yubtest::testromsdir();
    fs::path games = fs::path(YUB_SHARED_DIR) / "games";
    std::string setting;
    long frames = 600;
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of one.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    int skipcode = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // At the end of the line it gives an empty string, which for --frames becomes 0 and is
        // refused below.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--headless")
            headless = value();
        else if (a == "--setting")
            setting = value();
        else if (a == "--against")
            against = value();
        else if (a == "--testroms")
            testroms = value();
        else if (a == "--games")
            games = value();
        else if (a == "--frames")
            frames = std::atol(value().c_str());
        else if (a == "--jobs")
            jobs = unsigned(std::max(1, std::atoi(value().c_str())));
        else if (a == "--skip-code")
            skipcode = std::atoi(value().c_str());
        else
            return usage("unknown argument " + a);
    }
    // The two emptiness tests are equal when both options are missing or both are given, so
    // exactly one of them gets through.
    if (headless.empty() || setting.empty() == against.empty() || frames <= 0)
        return usage("--headless and one of --setting and --against are needed");
    if (access(headless.c_str(), X_OK) != 0) return usage("cannot run " + headless.string());
    if (!against.empty() && access(against.c_str(), X_OK) != 0)
        return usage("cannot run " + against.string());
    // Run 0 is the setting off or the reference build, run 1 the setting on or this build.
    const std::string labels[2] = {against.empty() ? "off" : "against", against.empty() ? "on" : "this"};

    std::vector<Program> programs;
    std::set<std::pair<std::string, std::string>> seen;
    if (fs::exists(testroms / "manifest.tsv")) {
        for (const ManifestRow& r : load_manifest(testroms / "manifest.tsv")) {
            const std::string model = r.model == "dmg" || r.model == "cgb" ? r.model : "auto";
            // The manifest can name a ROM in several rows; each pair of path and model is queued
            // once. Models other than dmg and cgb count as auto, so such rows fall together.
            if (seen.insert({r.path, model}).second) programs.push_back({testroms / r.path, model});
        }
    }
    std::error_code ec;
    if (fs::is_directory(games, ec))
        for (const auto& e : fs::recursive_directory_iterator(games, ec)) {
            // The comparison is case-sensitive: a game ending in ".GB" is not picked up.
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".gb" || ext == ".gbc"))
                programs.push_back({e.path(), "auto"});
        }
    if (programs.empty()) {
        std::cout << "yub-abcheck: no test ROMs (" << testroms << ") and no games (" << games
                  << "); skipped\n";
        // The skip code is 0 unless set, so an empty corpus counts as success by default. With
        // --skip-code 77 a test runner can report it as skipped.
        return skipcode;
    }

    // The process id keeps two checks running at the same time out of each other's folder.
    const fs::path scratch = fs::temp_directory_path() / ("yub-abcheck-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::vector<std::string> differences;
    size_t same = 0;
    auto worker = [&](unsigned id) {
        // The tag is unique to the worker and goes into its file names, so parallel runs sharing
        // the scratch folder do not overwrite each other's sound.
        std::string tag = "j";
        tag += std::to_string(id);
        // Each fetch of the atomic counter hands out an index once, so no program is run by two
        // workers. A worker stops at the first index past the end.
        for (size_t i = next++; i < programs.size(); i = next++) {
            const Program& p = programs[i];
            std::string outputs[2], sounds[2];
            bool failed = false;
            for (int on = 0; on < 2; ++on) {
                const fs::path wav = scratch / (tag + (on ? "-on.wav" : "-off.wav"));
                // With --against, run 0 uses the reference build and run 1 the one from
                // --headless. With --setting both runs use --headless, and only the value added
                // below differs, KEY=0 and then KEY=1.
                std::vector<std::string> args = {on || against.empty() ? headless.string() : against.string(),
                                                 p.rom.string(),
                                                 "--model",
                                                 p.model,
                                                 "--frames",
                                                 std::to_string(frames),
                                                 "--hash",
                                                 "--regs",
                                                 "--serial",
                                                 "--wav",
                                                 wav.string()};
                if (!setting.empty()) {
                    args.push_back("--setting");
                    args.push_back(setting + "=" + std::to_string(on));
                }
                const ProcessResult r = run_process(args, std::chrono::seconds(120), scratch, tag);
                // A program that does not start, takes over 120 seconds or exits with an error
                // marks the pair as failed, but the other run still takes place.
                if (!r.started || r.timed_out || r.exit_code != 0) failed = true;
                outputs[on] = r.out;
                sounds[on] = readall(wav);
                fs::remove(wav, ec);
            }
            // Taken only after both runs, so the slow part stays parallel and the lock covers just
            // the shared results.
            std::lock_guard<std::mutex> g(lock);
            const std::string name = p.rom.string() + " (" + p.model + ")";
            // The first matching case wins, so each program adds either one entry to differences
            // or one to same. Failure is tested first, since two runs that broke the same way
            // could have equal output.
            if (failed)
                differences.push_back(name + ": a run failed");
            else if (outputs[0] != outputs[1])
                differences.push_back(name + ":\n  " + labels[0] + ": " + outputs[0] + "  " + labels[1] +
                                      ": " + outputs[1]);
            else if (sounds[0] != sounds[1])
                differences.push_back(name + ": the sound differs");
            else
                ++same;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker, j);
    // The workers hold references to locals of main, and the results are read below without the
    // lock, so all threads must have ended by here.
    for (auto& t : threads) t.join();
    fs::remove_all(scratch, ec);
    // Entries appear in the order the workers finished, which can change from one call to the next
    // when there are several jobs.
    for (const std::string& d : differences) std::cout << "DIFFERS " << d << "\n";
    std::cout << "yub-abcheck: " << (against.empty() ? setting + " on and off" : "the two builds") << ": "
              << same << " of " << programs.size() << " programs identical over " << frames << " frames\n";
    return differences.empty() ? 0 : 1;
}
