// Cartridges with battery RAM as files on disk, for the tests that drive the real load and save
// paths: a ROM whose program touches its RAM, battery files beside it, and a way to act as a user
// without root's right to ignore file permissions.
#pragma once
#include "cart/cartfixture.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace yubtest {

// A ROM of the given cartridge type and RAM size code whose program enables the RAM, reads the
// byte at 0xA000, adds one and writes it to 0xA001, then waits in a loop: a run leaves a visible
// mark in the RAM that came from the battery file.
inline std::vector<uint8_t> batteryrom(uint8_t type, uint8_t ramcode) {
    std::vector<uint8_t> rom = carttest::makerom(type, 1, ramcode);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0x0150
    const uint8_t program[] = {
        0x3E, 0x0A,       // LD A,0x0A
        0xEA, 0x00, 0x00, // LD (0x0000),A   enable the RAM
        0xFA, 0x00, 0xA0, // LD A,(0xA000)
        0x3C,             // INC A
        0xEA, 0x01, 0xA0, // LD (0xA001),A
        0x18, 0xFE,       // JR $
    };
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

inline std::vector<uint8_t> readbytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline void writebytes(const std::filesystem::path& p, const std::vector<uint8_t>& d) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

inline std::vector<uint8_t> bytepattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed + (i >> 8));
    return v;
}

// The 48-byte clock block of a battery file: current registers, latched registers, the time it was
// written (seconds since 1970) and 0.
inline std::vector<uint8_t> clockblock(const std::array<uint32_t, 5>& regs, int64_t written) {
    std::vector<uint8_t> b;
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    };
    for (uint32_t r : regs) word(r);
    for (uint32_t r : regs) word(r);
    word(uint32_t(written));
    word(0);
    return b;
}

// Runs fn as an ordinary user. Root writes files whatever their permissions say, so when the tests
// run as root (as CI does) fn runs in a child process that has dropped to the unprivileged user
// 65534; otherwise it runs here. fn returns what went wrong, empty when all was as expected.
inline constexpr uid_t unprivilegeduser = 65534;
inline std::string asuser(const std::function<std::string()>& fn) {
    if (::geteuid() != 0) return fn();
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string result = ::setgid(unprivilegeduser) == 0 && ::setuid(unprivilegeduser) == 0
                                 ? fn()
                                 : std::string("could not drop to an unprivileged user");
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the unprivileged child died";
    return result;
}

// Hands a test folder and its files to the user asuser runs as (nothing to do when that is us).
inline void givetouser(const std::filesystem::path& p) {
    if (::geteuid() != 0) return;
    (void)!::chown(p.c_str(), unprivilegeduser, unprivilegeduser);
    if (std::filesystem::is_directory(p))
        for (const auto& e : std::filesystem::recursive_directory_iterator(p))
            (void)!::chown(e.path().c_str(), unprivilegeduser, unprivilegeduser);
}

} // namespace yubtest
