// A peer played by a test over a plain TCP socket: it sends what the test says, raw bytes or link
// messages, and reads what the program sends back.
#pragma once
#include "link/linkmessage.h"
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace linktest {

struct tpeer {
    int fd = -1;
    explicit tpeer(int socket) : fd(socket) {}
    // Connects to an IPv4 address of this computer.
    explicit tpeer(const std::string& port, const char* host = "127.0.0.1") {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(std::stoi(port)));
        ::inet_pton(AF_INET, host, &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Our end of the connection as the other side sees it: "127.0.0.1:40112".
    std::string address() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
    }
    ~tpeer() { closenow(); }
    tpeer(const tpeer&) = delete;
    tpeer& operator=(const tpeer&) = delete;
    void closenow() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void sendraw(const std::vector<uint8_t>& b) { (void)!::write(fd, b.data(), b.size()); }
    void send(const yub::tlinkmessage& m) {
        const auto b = yub::encodelink(m);
        sendraw(std::vector<uint8_t>(b.begin(), b.end()));
    }
    // Reads messages until one with the command arrives (up to seconds); false if none.
    bool await(uint8_t command, double seconds) { return await(command, command, seconds); }
    bool await(uint8_t command, uint8_t orcommand, double seconds) {
        yub::tlinkmessage m;
        while (next(m, seconds))
            if (m.command == command || m.command == orcommand) return true;
        return false;
    }
    // The next message, waiting up to seconds; false when none came or the connection closed.
    bool next(yub::tlinkmessage& m, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t b[8];
            if (::recv(fd, b, 8, MSG_WAITALL) != 8) return false;
            m = yub::decodelink(b);
            return true;
        }
        return false;
    }
    // Reads and drops what the other side sends until it closes the connection (up to seconds).
    bool closedbyother(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t m[64];
            if (::recv(fd, m, sizeof m, 0) <= 0) return true;
        }
        return false;
    }
};

} // namespace linktest
