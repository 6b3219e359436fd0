// Runs a child program with a wall-clock limit and collects what it printed.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace yub::conf {

struct ProcessResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1; // when it exited normally
    int signal = 0;     // when a signal ended it
    std::string out, err;
    std::string error; // why it could not be started
    double seconds = 0;
};

// argv[0] is the program. Output goes through files in scratch (named after tag, removed again),
// so a child that floods its output cannot block on a full pipe. On timeout the child's whole
// process group is killed.
ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          const std::filesystem::path& scratch, const std::string& tag);

} // namespace yub::conf
