// A fresh directory of its own under the system's temporary folder, removed with everything in it
// when the test is done.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace yubtest {

struct ttempdir {
    std::filesystem::path path;
    ttempdir() {
        std::string t = (std::filesystem::temp_directory_path() / "yubtest-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~ttempdir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ttempdir(const ttempdir&) = delete;
    ttempdir& operator=(const ttempdir&) = delete;
    // Writes a file of the given bytes into the directory and returns its path.
    std::filesystem::path file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::filesystem::path p = path / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
};

} // namespace yubtest
