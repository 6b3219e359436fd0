// The conformance run: every manifest row through yub-headless, in parallel, judged, printed as a
// table per suite and compared with expected.tsv.
#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "judges.h"
#include "manifest.h"
#include "plan.h"

namespace yub::conf {

struct Options {
    std::filesystem::path headless;
    std::filesystem::path testroms; // the corpus: manifest.tsv, roms/, refs/
    std::filesystem::path expected;
    unsigned jobs = 1;
    std::optional<double> timeout_s; // wall-clock limit per row; default from the row's emulated time
    std::string filter;              // run only rows whose path contains this
    bool update = false;
    bool verbose = false;
    int skip_code = 0; // exit status when the corpus is absent
};

struct RowResult {
    Verdict verdict;
    double seconds = 0; // wall clock
};

// Runs one row (plan made from it) and judges it; scratch is a private folder for its files.
RowResult run_row(const ManifestRow& row, const RowPlan& plan, const Options& opt,
                  const std::filesystem::path& scratch, const std::string& tag);

// Prints one table per suite, in manifest order.
// The area of a gbmicrotest program, from its name: timing, interrupts, DMA, PPU or other.
std::string microtest_area(const std::string& file);

void print_tables(std::ostream& out, const std::vector<const ManifestRow*>& rows,
                  const std::vector<RowResult>& results);

// The whole run. Exit status: 0 fine, 1 a listed test did not pass, 2 a usage or setup error,
// opt.skip_code when there is no corpus.
int run_conformance(const Options& opt, std::ostream& out, std::ostream& err);

// The corpus from YUB_TESTROMS or beside the project, expected.tsv in the current folder, one job
// per core.
Options default_options();

// Command line: yub-conformance [--headless FILE] [--testroms DIR] [--expected FILE] [--jobs N]
// [--timeout S] [--filter TEXT] [--update] [--verbose] [--skip-code N]; opt holds the defaults.
int conformance_main(const std::vector<std::string>& args, Options opt, std::ostream& out, std::ostream& err);

} // namespace yub::conf
