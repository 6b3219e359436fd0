// A locale whose decimal separator is a comma, made for the test with localedef in a temporary
// folder (test machines rarely have one installed). Skips the test when localedef or the locale
// sources (Debian package "locales") are missing.
#pragma once
#include "tempdir.h"
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace yubtest {

constexpr const char* nocommalocale =
    "localedef or the de_DE locale source is missing (Debian package locales)";

struct tcommalocale {
    ttempdir dir;
    bool ready = false;
    static constexpr const char* name = "de_DE.UTF-8";
    tcommalocale() {
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir.path / name).string() + "' >/dev/null 2>&1";
        ready = std::system(cmd.c_str()) == 0;
    }
    std::string locpath() const { return dir.path.string(); }
};

// Switches this process to the comma locale for the scope.
struct tcommalocalescope {
    std::string previous;
    explicit tcommalocalescope(const tcommalocale& l) {
        previous = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", l.locpath().c_str(), 1);
        active = std::setlocale(LC_ALL, tcommalocale::name) != nullptr;
    }
    ~tcommalocalescope() {
        std::setlocale(LC_ALL, previous.c_str());
        ::unsetenv("LOCPATH");
    }
    bool active = false;
};

} // namespace yubtest

#define NEED_COMMA_LOCALE(l)                                                                                 \
    if (!(l).ready) GTEST_SKIP() << yubtest::nocommalocale
