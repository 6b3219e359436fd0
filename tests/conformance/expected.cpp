/*
 * Reads and writes a sorted list of path and model pairs, and sets a test run against it.
 * compare_expected reports where run and list disagree, while updated_expected builds the list
 * that would take its place; neither touches a file. A run may cover only some tests, so both also
 * take the full set of known tests, to tell a listed test that was not run from one that is
 * unknown. Malformed lines and failed file operations throw ExpectedError.
 */
#include "expected.h"

#include <fstream>
#include <map>

namespace yub::conf {

ExpectedSet parse_expected(std::istream& in) {
    ExpectedSet set;
    std::string line;
    int lineno = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (!header) {
            // With no tab, substr(0, npos) is the whole line, so a bare "path" passes the first
            // check and is caught by the second.
            if (line.substr(0, tab) != "path" || tab == std::string::npos || line.substr(tab + 1) != "model")
                throw ExpectedError("expected.tsv line " + std::to_string(lineno) +
                                    ": expected the header path, model");
            header = true;
            continue;
        }
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size() ||
            line.find('\t', tab + 1) != std::string::npos)
            throw ExpectedError("expected.tsv line " + std::to_string(lineno) +
                                ": expected two columns, path and model");
        set.insert({line.substr(0, tab), line.substr(tab + 1)});
    }
    return set;
}

ExpectedSet read_expected(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw ExpectedError("cannot read " + file.string());
    return parse_expected(in);
}

void write_expected(std::ostream& out, const ExpectedSet& set) {
    out << "path\tmodel\n";
    for (auto& k : set) out << k.path << '\t' << k.model << '\n';
}

void save_expected(const std::filesystem::path& file, const ExpectedSet& set) {
    auto tmp = file;
    tmp += ".tmp";
    {
        // The inner scope closes the stream before the rename. A failed open needs no check of its
        // own: writes then do nothing and the test after flush throws.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        write_expected(out, set);
        out.flush();
        if (!out) throw ExpectedError("cannot write " + tmp.string());
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) throw ExpectedError("cannot replace " + file.string() + ": " + ec.message());
}

Comparison compare_expected(const ExpectedSet& expected, const std::vector<RunEntry>& run,
                            const std::set<TestKey>& all_rows) {
    Comparison c;
    std::map<TestKey, bool> ran;
    // If a key occurs twice in the run, its last result counts.
    for (auto& e : run) ran[e.key] = e.passed;
    for (auto& k : expected) {
        auto it = ran.find(k);
        if (it != ran.end()) {
            if (!it->second) c.regressions.push_back(k);
        } else if (!all_rows.count(k)) {
            c.unknown.push_back(k);
        }
    }
    for (auto& [k, passed] : ran)
        if (passed && !expected.count(k)) c.new_passes.push_back(k);
    return c;
}

ExpectedSet updated_expected(const ExpectedSet& expected, const std::vector<RunEntry>& run,
                             const std::set<TestKey>& all_rows) {
    ExpectedSet out;
    std::set<TestKey> ran;
    for (auto& e : run) {
        ran.insert(e.key);
        if (e.passed) out.insert(e.key);
    }
    // Only listed tests outside this run carry over, so one that ran and failed drops off the
    // list, as does one missing from all_rows.
    for (auto& k : expected)
        if (!ran.count(k) && all_rows.count(k)) out.insert(k);
    return out;
}

} // namespace yub::conf
