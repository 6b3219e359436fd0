#include "plan.h"

#include <cmath>
#include <cstdlib>

namespace yub::conf {

namespace {

bool starts_with(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// A number from the detail column; NaN when absent or unreadable.
double number(const ManifestRow& row, const std::string& key) {
    std::string v = row.get(key);
    if (v.empty()) return NAN;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    return end && *end == 0 && d > 0 ? d : NAN;
}

CompareMode mode_of(const std::string& compare) {
    return starts_with(compare, "luma_tol50") ? CompareMode::luma_tol50 : CompareMode::exact;
}

} // namespace

RowPlan plan_row(const ManifestRow& row, const std::filesystem::path& corpus) {
    RowPlan plan;

    // The Super Game Boy runs programs meant for it; the monochrome console does not pass their
    // boot-state checks, so rows that target only it run as sgb.
    std::string hw = row.get("hw");
    if (starts_with(hw, "SGB") || starts_with(hw, "S ="))
        plan.model = "sgb";
    else if (row.model == "dmg" || row.model == "cgb")
        plan.model = row.model;
    else if (row.model == "any")
        plan.model = "auto";
    else
        plan.not_judged = "unknown model '" + row.model + "'";

    const std::string rule = row.get("rule");
    if (row.criterion == "serial_passed") {
        std::string out = row.get("out");
        if (out == "serial")
            plan.judge = Judge::serial;
        else if (out == "a000")
            plan.judge = Judge::a000;
        else
            plan.not_judged = "serial_passed with unknown out='" + out + "'";
    } else if (row.criterion == "mooneye_regs") {
        plan.judge = Judge::mooneye;
        plan.until_breakpoint = true;
    } else if (row.criterion == "screenshot") {
        plan.judge = Judge::screenshot;
    } else if (row.criterion == "other" && rule.find("FF82") != std::string::npos &&
               rule.find("0x01 = pass") != std::string::npos) {
        plan.judge = Judge::ff82;
    } else if (row.criterion == "other" && rule.find("cartridge RAM") != std::string::npos) {
        plan.judge = Judge::sram;
        for (auto& f : split_list(row.get("ref"))) plan.ram_refs.push_back(corpus / f);
        if (plan.ram_refs.empty()) plan.not_judged = "cartridge RAM row without ref";
    } else if (row.criterion == "other" && rule.empty() && !row.has("ref")) {
        // Programs whose results were never recorded on a console, or show only on the screen.
        plan.informational = row.has("note") ? row.get("note") : "no pass rule";
    } else {
        plan.not_judged =
            "no judge for criterion '" + row.criterion + "'" + (rule.empty() ? "" : " (" + rule + ")");
    }
    if (plan.judge == Judge::none && plan.not_judged.empty() && plan.informational.empty())
        plan.not_judged = "no judge";

    // How long: a fixed run when the row gives one, else up to the time after which a silent
    // program counts as failed.
    double frames = number(row, "run_frames");
    double secs = number(row, "run_s");
    if (std::isnan(secs)) secs = number(row, "timeout_s");
    if (!std::isnan(frames)) {
        plan.frames = long(std::ceil(frames));
        plan.seconds = frames / frames_per_second;
    } else if (!std::isnan(secs)) {
        plan.frames = long(std::ceil(secs * frames_per_second));
        plan.seconds = secs;
    } else {
        plan.seconds = plan.frames / frames_per_second;
    }

    auto add = [&](std::vector<RefImage>& to, const std::string& list, CompareMode mode, bool by_source) {
        for (auto& f : split_list(list)) {
            // Images taken from other programs' runs are compared with the luma tolerance.
            CompareMode m =
                by_source && f.find("/shootout/") != std::string::npos ? CompareMode::luma_tol50 : mode;
            to.push_back({corpus / f, m});
        }
    };
    if (plan.judge == Judge::screenshot) {
        CompareMode m = mode_of(row.get("compare"));
        for (const char* key : {"ref", "ref_dmg", "ref_cgb"}) add(plan.refs, row.get(key), m, false);
        if (plan.refs.empty() && plan.not_judged.empty()) plan.not_judged = "screenshot row without ref";
    } else if (plan.judge == Judge::a000) {
        add(plan.fallback_refs, row.get("alt_screenshot_ref"), mode_of(row.get("alt_compare")), true);
    }
    return plan;
}

std::vector<std::string> headless_args(const RowPlan& plan, const std::filesystem::path& rom,
                                       const std::filesystem::path& screenshot,
                                       const std::filesystem::path& sram) {
    std::vector<std::string> a = {rom.string(), "--model", plan.model, "--frames",
                                  std::to_string(plan.frames)};
    if (plan.until_breakpoint) a.push_back("--until-breakpoint");
    switch (plan.judge) {
        case Judge::serial: a.push_back("--serial"); break;
        // 4 KiB holds the result code, the signature and any log these programs write.
        case Judge::a000: a.insert(a.end(), {"--peek", "A000:1000"}); break;
        case Judge::mooneye: a.push_back("--regs"); break;
        case Judge::ff82: a.insert(a.end(), {"--peek", "FF80:3"}); break;
        case Judge::sram:
            if (!sram.empty()) a.insert(a.end(), {"--dump-sram", sram.string()});
            break;
        case Judge::screenshot:
        case Judge::none: break;
    }
    if (!screenshot.empty()) {
        a.insert(a.end(), {"--screenshot", screenshot.string()});
        // References hold the console's own colours, without the imitation of the colour LCD.
        a.insert(a.end(), {"--setting", "LCDcolors=0"});
    }
    return a;
}

} // namespace yub::conf
