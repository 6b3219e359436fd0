// Helpers shared by the conformance runner's tests: a temporary folder and small files in it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace yub::conf::testing {

class TempDir {
  public:
    TempDir() {
        // The call to mkdtemp overwrites the X characters in place, so the string holds the real
        // folder name afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "yub-conf-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // With the error_code overload a failed removal is ignored and does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder when it is destroyed.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Creates missing parent folders, and binary mode keeps the bytes exactly as given.
inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace yub::conf::testing
