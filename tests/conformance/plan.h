// How one manifest row is run: which judge, which console model, how many frames, which references.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "manifest.h"

namespace yub::conf {

// The console's frame rate: 4194304 clocks per second / 70224 clocks per frame.
inline constexpr double frames_per_second = 4194304.0 / 70224.0;

enum class Judge { serial, a000, mooneye, ff82, screenshot, sram, none };

struct RefImage {
    std::filesystem::path file; // absolute
    CompareMode mode = CompareMode::exact;
};

struct RowPlan {
    Judge judge = Judge::none;
    std::string not_judged;    // why a row is skipped; empty when it is run
    std::string informational; // a row with no pass rule, skipped for this reason; empty when judged
    std::string model;         // the --model argument
    long frames = 600;
    double seconds = 0; // emulated time the run is allowed
    bool until_breakpoint = false;
    std::vector<RefImage> refs;          // screenshot rows: pass when the frame equals any of these
    std::vector<RefImage> fallback_refs; // a000 rows: the final screen, used when no result block appears
    std::vector<std::filesystem::path> ram_refs; // sram rows: battery-file dumps from real consoles
};

RowPlan plan_row(const ManifestRow& row, const std::filesystem::path& corpus);

// The yub-headless command line for a row. screenshot is the PNG to write, or empty for none;
// sram the file for the cartridge RAM of sram rows.
std::vector<std::string> headless_args(const RowPlan& plan, const std::filesystem::path& rom,
                                       const std::filesystem::path& screenshot,
                                       const std::filesystem::path& sram = {});

} // namespace yub::conf
