/*
 * Turns tab-separated manifest text into ManifestRow records. load_manifest opens the file and
 * passes the stream to parse_manifest, which insists on a header, cuts each later row at its tabs
 * and hands the fifth column to parse_detail. ManifestRow::get then looks values up in the map
 * that parse_detail built, while split_list breaks up a value that names several files. Bad input
 * ends the parse with a ManifestError, so a caller gets every row or none.
 */
#include "manifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace yub::conf {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Empty fields are kept, so the result always has one item more than the line has tabs;
// parse_manifest relies on this when it counts columns.
std::vector<std::string> split_tabs(std::string_view line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.emplace_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

} // namespace

std::string ManifestRow::get(const std::string& key) const {
    auto it = detail.find(key);
    return it == detail.end() ? std::string() : it->second;
}

std::map<std::string, std::string> parse_detail(std::string_view detail) {
    std::map<std::string, std::string> out;
    std::string* last = nullptr;
    size_t start = 0;
    while (start <= detail.size()) {
        size_t sep = detail.find("; ", start);
        std::string_view piece =
            detail.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        // The part before '=' is not trimmed again. In "rule=FF82; 0x01 = pass" the second piece
        // gives "0x01 " with its trailing blank, which fails the identifier test, so the text
        // stays part of rule.
        auto key = trim(piece);
        size_t eq = key.find('=');
        key = key.substr(0, eq);
        // A key is an identifier right before '='; anything else continues the previous value.
        bool iskey = eq != std::string_view::npos && !key.empty() &&
                     std::all_of(key.begin(), key.end(),
                                 [](char c) { return std::isalnum((unsigned char)c) || c == '_'; });
        if (iskey) {
            // The first eq was measured in the trimmed copy; leading blanks would shift it, so it
            // is looked up again in the untrimmed piece.
            eq = piece.find('=');
            // A repeated key overwrites its earlier value. The pointer stays valid while more keys
            // are added, because std::map does not move its elements.
            last = &out[std::string(key)];
            *last = std::string(trim(piece.substr(eq + 1)));
        } else if (last && !trim(piece).empty()) {
            *last += "; ";
            *last += trim(piece);
        }
        if (sep == std::string_view::npos) break;
        start = sep + 2;
    }
    return out;
}

std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = value.find('|', start);
        auto item =
            trim(value.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (!item.empty()) out.emplace_back(item);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return out;
}

std::vector<ManifestRow> parse_manifest(std::istream& in) {
    std::vector<ManifestRow> rows;
    std::string line;
    int lineno = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a '#' in the very first column marks a comment; after a blank it is read as data.
        if (trim(line).empty() || line[0] == '#') continue;
        auto cols = split_tabs(line);
        if (!header) {
            if (cols.size() < 5 || cols[0] != "path" || cols[1] != "suite" || cols[2] != "model" ||
                cols[3] != "criterion" || cols[4] != "detail")
                throw ManifestError("manifest line " + std::to_string(lineno) +
                                    ": expected the header path, suite, model, criterion, detail");
            header = true;
            continue;
        }
        // Four columns mean that the detail column was left out, and the row then keeps an empty
        // detail map.
        if (cols.size() != 5 && cols.size() != 4)
            throw ManifestError("manifest line " + std::to_string(lineno) + ": expected 5 columns, found " +
                                std::to_string(cols.size()));
        ManifestRow row;
        row.path = std::string(trim(cols[0]));
        row.suite = std::string(trim(cols[1]));
        row.model = std::string(trim(cols[2]));
        row.criterion = std::string(trim(cols[3]));
        if (cols.size() == 5) row.detail = parse_detail(cols[4]);
        row.line = lineno;
        if (row.path.empty() || row.suite.empty() || row.model.empty() || row.criterion.empty())
            throw ManifestError("manifest line " + std::to_string(lineno) +
                                ": empty path, suite, model or criterion");
        rows.push_back(std::move(row));
    }
    if (!header) throw ManifestError("manifest is empty (no header line)");
    return rows;
}

std::vector<ManifestRow> load_manifest(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw ManifestError("cannot read " + file.string());
    return parse_manifest(in);
}

} // namespace yub::conf
