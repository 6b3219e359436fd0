// The test-ROM manifest: one row per program, model and reference, with the way the program reports
// its result in a free-form "key=value; key=value" detail column.
#pragma once
#include <filesystem>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace yub::conf {

struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ManifestRow {
    std::string path; // relative to the corpus folder
    std::string suite;
    std::string model; // dmg, cgb or any
    std::string criterion;
    std::map<std::string, std::string> detail;
    int line = 0;

    // The detail value for key, or "" when absent.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const { return detail.count(key) != 0; }
};

// Splits "a=1; b=2" into pairs. A piece without '=' belongs to the value before it: free text
// such as notes may itself contain "; ".
std::map<std::string, std::string> parse_detail(std::string_view detail);

// Splits a list of files "x.png|y.png"; blanks around items and empty items are dropped.
std::vector<std::string> split_list(std::string_view value);

// Reads the whole manifest; the header line is required. Throws ManifestError naming the line.
std::vector<ManifestRow> parse_manifest(std::istream& in);
std::vector<ManifestRow> load_manifest(const std::filesystem::path& file);

} // namespace yub::conf
