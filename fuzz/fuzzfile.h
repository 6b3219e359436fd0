// Readers that take a file name get the fuzzer's bytes through a file of this process's own, in a
// folder under the system's temporary folder that is made once and removed at exit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzzing {

inline const std::filesystem::path& fuzzfolder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("yub-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzzfolder(), ec);
        });
        return p;
    }();
    return folder;
}

// Writes the bytes as the file of that name in the folder; returns its path.
inline std::filesystem::path fuzzfile(const std::string& name, const uint8_t* data, size_t size) {
    const auto p = fuzzfolder() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return p;
}

} // namespace fuzzing
