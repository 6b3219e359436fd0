// The message of the exception an operation raises, or "" when it raises none: for tests of the
// error texts operations end with.
#pragma once
#include <exception>
#include <functional>
#include <string>

namespace yubtest {

inline std::string errorof(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace yubtest
