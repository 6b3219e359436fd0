// expected.tsv: the tests that must pass, as path and model. The list only grows: a listed test
// that fails fails the run, a passing test not listed is reported so it can be added.
#pragma once
#include <compare>
#include <filesystem>
#include <istream>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace yub::conf {

struct ExpectedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TestKey {
    std::string path, model;
    auto operator<=>(const TestKey&) const = default;
};

using ExpectedSet = std::set<TestKey>;

ExpectedSet parse_expected(std::istream& in);
ExpectedSet read_expected(const std::filesystem::path& file);
void write_expected(std::ostream& out, const ExpectedSet& set);
// Replaces the file only once the new one is complete.
void save_expected(const std::filesystem::path& file, const ExpectedSet& set);

struct RunEntry {
    TestKey key;
    bool passed = false;
};

struct Comparison {
    std::vector<TestKey> regressions; // listed and run, but not passed
    std::vector<TestKey> new_passes;  // passed, not listed
    std::vector<TestKey> unknown;     // listed, not in the manifest at all
    bool ok() const { return regressions.empty() && unknown.empty(); }
};

// all_rows: every test in the manifest (a filtered run judges only those it ran).
Comparison compare_expected(const ExpectedSet& expected, const std::vector<RunEntry>& run,
                            const std::set<TestKey>& all_rows);

// The list after --update: the tests that passed, plus listed tests this run did not cover.
ExpectedSet updated_expected(const ExpectedSet& expected, const std::vector<RunEntry>& run,
                             const std::set<TestKey>& all_rows);

} // namespace yub::conf
