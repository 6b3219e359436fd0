// Where the shared test data lives: ../shared beside the project, or the folders named by
// YUB_TESTROMS and YUB_CPUTESTS.
#pragma once
#include <cstdlib>
#include <filesystem>

namespace yubtest {

inline std::filesystem::path shareddir(const char* envname, const char* sub) {
    if (const char* e = std::getenv(envname); e && *e) return e;
    return std::filesystem::path(YUB_SHARED_DIR) / sub;
}
inline std::filesystem::path testromsdir() { return shareddir("YUB_TESTROMS", "testroms"); }
inline std::filesystem::path cputestsdir() { return shareddir("YUB_CPUTESTS", "cpu-tests"); }

} // namespace yubtest
