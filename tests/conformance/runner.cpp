/*
 * Runs the manifest rows through the headless emulator and compares the verdicts with a stored
 * list of expected passes. conformance_main lays the arguments over the given defaults and calls
 * run_conformance, which loads both lists and starts worker threads. Each worker claims a row
 * through a shared counter, plans it and lets run_row launch the child and choose the judge. After
 * the threads are joined, the results are printed by suite and compared, giving an exit status or,
 * on update, a rewritten list. rows and results are matched by index, so neither may be reordered.
 */
#include "runner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "expected.h"
#include "process.h"
#include "screenshot.h"
#include "testdata.h"

namespace yub::conf {

namespace {

// Without a newline, find gives npos and substr returns the whole string.
std::string first_line(const std::string& s) {
    auto nl = s.find('\n');
    return s.substr(0, nl);
}

std::string fmt_seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f s", s);
    return buf;
}

// A run that did not end normally, as a verdict; nullopt when it exited with status 0.
std::optional<Verdict> process_failure(const ProcessResult& pr) {
    if (!pr.started) return Verdict{Outcome::fail, short_text(pr.error)};
    // Timeout and signal are tested before the exit code, because in both cases exit_code is still
    // -1 and would otherwise be reported as "exit -1".
    if (pr.timed_out)
        return Verdict{Outcome::fail, "killed after " + fmt_seconds(pr.seconds) + " (wall clock)"};
    if (pr.signal) return Verdict{Outcome::fail, "crashed (signal " + std::to_string(pr.signal) + ")"};
    if (pr.exit_code != 0) {
        std::string msg = first_line(pr.err);
        return Verdict{Outcome::fail,
                       short_text("exit " + std::to_string(pr.exit_code) + (msg.empty() ? "" : ": " + msg))};
    }
    return std::nullopt;
}

// Cuts the folder that the suite heading already implies: with suite "abc", "roms/abc/t.gb" is
// shown as "t.gb". A path outside that folder is shown in full.
std::string display_name(const ManifestRow& row) {
    std::string prefix = "roms/" + row.suite + "/";
    return row.path.compare(0, prefix.size(), prefix) == 0 ? row.path.substr(prefix.size()) : row.path;
}

const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::pass: return "pass";
        case Outcome::fail: return "FAIL";
        case Outcome::skip: return "skip";
    }
    return "?";
}

} // namespace

// Runs on several threads at once. Every file it makes is named after tag, so each row in progress
// needs its own.
RowResult run_row(const ManifestRow& row, const RowPlan& plan, const Options& opt,
                  const std::filesystem::path& scratch, const std::string& tag) {
    RowResult res;
    // Rows without a judge end here, before any process is started; not_judged wins if both
    // reasons are set.
    if (!plan.not_judged.empty()) {
        res.verdict = {Outcome::skip, short_text("not judged: " + plan.not_judged)};
        return res;
    }
    if (!plan.informational.empty()) {
        res.verdict = {Outcome::skip, short_text("informational: " + plan.informational)};
        return res;
    }
    const auto rom = opt.testroms / row.path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(rom, ec)) {
        res.verdict = {Outcome::skip, "ROM missing from the corpus"};
        return res;
    }
    // Emulation at the console's own speed at least, plus time to start and to write the results.
    const double limit_s = opt.timeout_s ? *opt.timeout_s : 30 + plan.seconds;
    // Without a timeout option, a row planned for 10 emulated seconds gets 30 + 10 = 40 s, or
    // 40000 ms. An explicit timeout replaces the whole sum.
    const auto limit = std::chrono::milliseconds(long(limit_s * 1000));

    const auto sram = scratch / (tag + ".sav");
    // A row may call this twice, so the seconds add up. The second call can reuse the same tag
    // because the first has already read and removed its output files.
    auto run = [&](const std::filesystem::path& shot) {
        std::vector<std::string> argv = {opt.headless.string()};
        auto a = headless_args(plan, rom, shot, sram);
        argv.insert(argv.end(), a.begin(), a.end());
        auto pr = run_process(argv, limit, scratch, tag);
        res.seconds += pr.seconds;
        return pr;
    };

    // Only screenshot rows ask for a picture on the first run; the empty path makes headless_args
    // leave the option out. The sram path is always passed, but headless_args uses it for sram
    // rows alone.
    const bool screenshot = plan.judge == Judge::screenshot;
    const auto shot = scratch / (tag + ".png");
    auto pr = run(screenshot ? shot : std::filesystem::path());
    if (auto failed = process_failure(pr)) {
        res.verdict = *failed;
    } else if (screenshot) {
        res.verdict = judge_screenshot(shot, plan.refs);
    } else if (plan.judge == Judge::sram) {
        res.verdict = judge_sram(sram, plan.ram_refs);
    } else {
        auto out = parse_headless_output(pr.out);
        switch (plan.judge) {
            case Judge::serial: res.verdict = judge_serial(out, plan.seconds); break;
            case Judge::mooneye: res.verdict = judge_mooneye(out, plan.seconds); break;
            case Judge::ff82: res.verdict = judge_ff82(out); break;
            case Judge::a000:
                res.verdict = judge_a000(out);
                // Programs whose header declares no cartridge RAM still write their result there;
                // where the console has none mapped, the final screen is the other witness.
                if (!a000_has_signature(out) && !plan.fallback_refs.empty()) {
                    // The program is run again from the start, this time with a screenshot.
                    // Whatever comes of it, a failed process or the screen's verdict, replaces the
                    // verdict of judge_a000.
                    auto pr2 = run(shot);
                    auto failed2 = process_failure(pr2);
                    auto v = failed2 ? *failed2 : judge_screenshot(shot, plan.fallback_refs);
                    res.verdict = {v.outcome, short_text((failed2 ? "no A000 block; screenshot run: "
                                                                  : "no A000 block; screen ") +
                                                         v.reason)};
                }
                break;
            case Judge::screenshot:
            case Judge::sram:
            case Judge::none: break;
        }
    }
    // Many rows write neither file; the error_code overload keeps a failed removal from throwing.
    std::filesystem::remove(shot, ec);
    std::filesystem::remove(sram, ec);
    return res;
}

// Sorts a test into an area by the words in its file name. The first matching rule wins, so the
// order counts: "timer_int" is an interrupts test although it starts with "timer". Names that
// match no rule count as PPU.
std::string microtest_area(const std::string& file) {
    const std::string name = std::filesystem::path(file).stem().string();
    auto has = [&](const char* word) {
        // word at the start or after '-' or '_', and followed by '_' or the end
        for (size_t at = name.find(word); at != std::string::npos; at = name.find(word, at + 1)) {
            // The boundary check on both sides keeps "int" from matching inside "print" or
            // "interval".
            const size_t end = at + std::strlen(word);
            const bool start = at == 0 || name[at - 1] == '_' || name[at - 1] == '-';
            if (start && (end == name.size() || name[end] == '_')) return true;
        }
        return false;
    };
    auto starts = [&](const char* word) {
        // The word may also follow a three-character prefix and a dash: in "000-timer" the
        // "-timer" is found at position 3.
        return name.rfind(word, 0) == 0 || name.find(std::string("-") + word) == 3;
    };
    if (has("int") || starts("halt")) return "interrupts";
    if (starts("dma") || has("dma")) return "DMA";
    if (starts("timer") || starts("div") || starts("poweron") || starts("tima")) return "timing";
    if (starts("mbc") || starts("wave") || starts("audio") || starts("temp")) return "other";
    return "PPU";
}

// Suites appear in the order of their first row, and the rows of one suite need not be adjacent.
// results[i] must belong to rows[i].
void print_tables(std::ostream& out, const std::vector<const ManifestRow*>& rows,
                  const std::vector<RowResult>& results) {
    std::vector<std::string> suites;
    for (auto* r : rows)
        if (std::find(suites.begin(), suites.end(), r->suite) == suites.end()) suites.push_back(r->suite);
    for (auto& suite : suites) {
        // The starting widths are the lengths of the headings "test" and "model", so a column is
        // never narrower than its title.
        size_t wname = 4, wmodel = 5;
        int pass = 0, fail = 0, skip = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->suite != suite) continue;
            wname = std::max(wname, display_name(*rows[i]).size());
            wmodel = std::max(wmodel, rows[i]->model.size());
            auto o = results[i].verdict.outcome;
            (o == Outcome::pass ? pass : o == Outcome::fail ? fail : skip)++;
        }
        auto pad = [](std::string s, size_t w) {
            // Taking the larger size means that text longer than the column is never cut.
            s.resize(std::max(w, s.size()), ' ');
            return s;
        };
        out << "\n" << suite << ": " << pass << " passed, " << fail << " failed";
        if (skip) out << ", " << skip << " skipped";
        out << "\n";
        out << "  " << pad("test", wname) << "  " << pad("model", wmodel) << "  result  reason\n";
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->suite != suite) continue;
            out << "  " << pad(display_name(*rows[i]), wname) << "  " << pad(rows[i]->model, wmodel) << "  "
                << pad(outcome_name(results[i].verdict.outcome), 6) << "  " << results[i].verdict.reason
                << "\n";
        }
        if (suite == "gbmicrotest") {
            std::map<std::string, std::pair<int, int>> areas; // passed, total
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i]->suite != suite) continue;
                auto& a = areas[microtest_area(rows[i]->path)];
                // The comparison adds 1 for a pass and 0 otherwise, while every row adds to the
                // total: 3 passes, 1 failure and 1 skip print as 3/5.
                a.first += results[i].verdict.outcome == Outcome::pass;
                a.second += 1;
            }
            out << "  by area:";
            // Areas print in this fixed order instead of the map's; the count check leaves out
            // areas without rows.
            for (const char* name : {"timing", "interrupts", "DMA", "PPU", "other"})
                if (areas.count(name))
                    out << " " << name << " " << areas[name].first << "/" << areas[name].second;
            out << "\n";
        }
    }
    out << "\n";
}

// Returns skip_code when there is no manifest, 2 when the setup or the saving of the list fails, 1
// when the comparison is not ok, and 0 otherwise.
int run_conformance(const Options& opt, std::ostream& out, std::ostream& err) {
    const auto manifest_file = opt.testroms / "manifest.tsv";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(manifest_file, ec)) {
        out << "conformance: no test ROMs at " << opt.testroms.string()
            << " (manifest.tsv missing; set YUB_TESTROMS); skipped\n";
        return opt.skip_code;
    }
    // Checked once up front, so a wrong path gives a single error here instead of a failed start
    // for every row.
    if (opt.headless.empty() || access(opt.headless.c_str(), X_OK) != 0) {
        err << "conformance: yub-headless not found or not executable: '" << opt.headless.string() << "'\n";
        return 2;
    }
    std::vector<ManifestRow> manifest;
    ExpectedSet expected;
    try {
        manifest = load_manifest(manifest_file);
        // Only an update may begin without an existing list; expected then stays empty.
        if (std::filesystem::exists(opt.expected, ec) || !opt.update) expected = read_expected(opt.expected);
    } catch (const std::exception& e) {
        err << "conformance: " << e.what() << "\n";
        return 2;
    }

    // These pointers lead into manifest, which must not grow or be reordered from here on.
    std::vector<const ManifestRow*> rows;
    std::set<TestKey> all_rows;
    for (auto& r : manifest) {
        // Filled before the filter applies, so all_rows covers the whole manifest even when rows
        // holds only a part of it.
        all_rows.insert({r.path, r.model});
        if (opt.filter.empty() || r.path.find(opt.filter) != std::string::npos) rows.push_back(&r);
    }

    // A private scratch folder for screenshots and captured output; removed at the end.
    auto tmpl = (std::filesystem::temp_directory_path() / "yub-conformance-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, and tmpl holds
    // the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) {
        err << "conformance: cannot create a temporary folder\n";
        return 2;
    }
    const std::filesystem::path scratch = tmpl;

    // No more threads than rows, but at least one: 8 jobs for 3 rows give 3 threads, and with no
    // rows a single thread ends at once.
    const unsigned jobs =
        std::max(1u, std::min<unsigned>(opt.jobs, unsigned(std::max<size_t>(rows.size(), 1))));
    out << "conformance: " << rows.size() << " rows, " << jobs << " parallel, yub-headless "
        << opt.headless.string() << "\n";
    out.flush();

    // Sized before the threads start and never resized, so each worker can write its own element
    // without a lock.
    std::vector<RowResult> results(rows.size());
    std::atomic<size_t> next{0};
    std::mutex outmutex;
    auto worker = [&] {
        // The atomic increment gives each index to exactly one worker. The counter runs past the
        // end as the workers finish, which the comparison handles.
        for (size_t i; (i = next++) < rows.size();) {
            RowPlan plan = plan_row(*rows[i], opt.testroms);
            results[i] = run_row(*rows[i], plan, opt, scratch, "row" + std::to_string(i));
            if (opt.verbose) {
                // out is shared, and the lock keeps one row's pieces together. These lines come in
                // order of completion, not of the manifest.
                std::lock_guard lock(outmutex);
                out << "  [" << outcome_name(results[i].verdict.outcome) << "] " << rows[i]->path << " ("
                    << rows[i]->model << ") " << results[i].verdict.reason << "\n";
                out.flush();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
    // Both the removal of the scratch folder and the reading of results depend on all workers
    // having ended.
    for (auto& t : threads) t.join();
    std::filesystem::remove_all(scratch, ec);

    print_tables(out, rows, results);

    int passed = 0, failed = 0, skipped = 0;
    std::vector<RunEntry> run;
    // Rows that share path and model each get an entry in run, but here the last one's reason
    // replaces the others.
    std::map<TestKey, std::string> reasons;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto o = results[i].verdict.outcome;
        (o == Outcome::pass ? passed : o == Outcome::fail ? failed : skipped)++;
        TestKey key{rows[i]->path, rows[i]->model};
        run.push_back({key, o == Outcome::pass});
        reasons[key] = std::string(outcome_name(o)) + ": " + results[i].verdict.reason;
    }

    int status = 0;
    auto cmp = compare_expected(expected, run, all_rows);
    if (!cmp.regressions.empty()) {
        out << "listed in expected.tsv but not passing:\n";
        for (auto& k : cmp.regressions)
            out << "  " << k.path << "\t" << k.model << "  (" << reasons[k] << ")\n";
    }
    if (!cmp.unknown.empty()) {
        out << "listed in expected.tsv but not in the manifest:\n";
        for (auto& k : cmp.unknown) out << "  " << k.path << "\t" << k.model << "\n";
    }
    if (!cmp.new_passes.empty()) {
        out << "new pass, add to expected.tsv (or run with --update):\n";
        for (auto& k : cmp.new_passes) out << "  " << k.path << "\t" << k.model << "\n";
    }
    // An update still prints the differences above, but they no longer lead to status 1; only a
    // failed save changes the result.
    if (opt.update) {
        auto next_set = updated_expected(expected, run, all_rows);
        try {
            save_expected(opt.expected, next_set);
        } catch (const std::exception& e) {
            err << "conformance: " << e.what() << "\n";
            return 2;
        }
        out << "expected.tsv updated: " << next_set.size() << " tests (was " << expected.size() << ")\n";
    } else if (!cmp.ok()) {
        status = 1;
    }

    out << passed << " passed, " << failed << " failed";
    if (skipped) out << ", " << skipped << " skipped";
    out << "\n";
    return status;
}

Options default_options() {
    Options opt;
    opt.expected = "expected.tsv";
    opt.testroms = yubtest::testromsdir();
    // hardware_concurrency may return 0 when the number is not known.
    opt.jobs = std::max(1u, std::thread::hardware_concurrency());
    return opt;
}

int conformance_main(const std::vector<std::string>& args, Options opt, std::ostream& out,
                     std::ostream& err) {
    auto usage = [&](const std::string& why) {
        err << "yub-conformance: " << why << "\n"
            << "usage: yub-conformance [--headless FILE] [--testroms DIR] [--expected FILE] [--jobs N]\n"
               "                       [--timeout SECONDS] [--filter TEXT] [--update] [--verbose] "
               "[--skip-code N]\n";
        return 2;
    };
    // The whole text must be a number above zero, so "5x", "0" and an empty string are refused.
    auto number = [](const std::string& s, double& v) {
        char* end = nullptr;
        v = std::strtod(s.c_str(), &end);
        return !s.empty() && end && *end == 0 && v > 0;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value, so the loop does not read it as an option. The next argument is
        // taken whatever it looks like: "--filter --update" filters for the text "--update".
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        double d = 0;
        if (a == "--update") {
            opt.update = true;
        } else if (a == "--verbose") {
            opt.verbose = true;
        } else if (a == "--headless" || a == "--testroms" || a == "--expected" || a == "--filter") {
            if (!value(v)) return usage(a + " needs a value");
            if (a == "--headless") opt.headless = v;
            if (a == "--testroms") opt.testroms = v;
            if (a == "--expected") opt.expected = v;
            if (a == "--filter") opt.filter = v;
        } else if (a == "--jobs") {
            // The comparison with the truncated value refuses fractions: 2.5 is not equal to 2.
            if (!value(v) || !number(v, d) || d != unsigned(d))
                return usage("--jobs needs a positive whole number");
            opt.jobs = unsigned(d);
        } else if (a == "--timeout") {
            if (!value(v) || !number(v, d)) return usage("--timeout needs a positive number of seconds");
            opt.timeout_s = d;
        } else if (a == "--skip-code") {
            if (!value(v)) return usage("--skip-code needs a value");
            char* end = nullptr;
            long c = std::strtol(v.c_str(), &end, 10);
            // number() cannot be used here because 0 is allowed. The empty string needs its own
            // test, since strtol would read it as 0 and leave end on the terminator.
            if (v.empty() || *end || c < 0 || c > 255) return usage("--skip-code needs a number 0-255");
            opt.skip_code = int(c);
        } else {
            return usage("unknown argument '" + a + "'");
        }
    }
    return run_conformance(opt, out, err);
}

} // namespace yub::conf
