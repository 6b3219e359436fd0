// Runs yub-headless as a child process whose standard output the test reads as it comes, so two
// runs can be started against each other.
#pragma once
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace linktest {

struct tchild {
    pid_t pid = -1;
    int out = -1;
    std::string output, errfile;
    int status = -1;

    tchild(const std::vector<std::string>& args, const std::filesystem::path& stderrfile)
        : errfile(stderrfile) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            const int err = ::open(stderrfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) ::dup2(err, 2);
            ::close(fds[0]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out = fds[0];
    }
    ~tchild() {
        if (pid > 0 && status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
    tchild(const tchild&) = delete;
    tchild& operator=(const tchild&) = delete;

    // Reads what is there within ms milliseconds; false at the end of the output.
    bool readsome(int ms) {
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, size_t(n));
        return true;
    }
    // The rest of the line that begins with prefix, waiting up to seconds for it; empty if none.
    std::string line(const std::string& prefix, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (size_t at = 0; at < output.size();) {
                const size_t end = output.find('\n', at);
                if (end == std::string::npos) break;
                if (output.compare(at, prefix.size(), prefix) == 0)
                    return output.substr(at + prefix.size(), end - at - prefix.size());
                at = end + 1;
            }
            if (std::chrono::steady_clock::now() >= until || !readsome(50)) return {};
        }
    }
    // Waits for the end (killing the child after seconds); the exit status, -1 if killed.
    int finish(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (readsome(50))
            if (std::chrono::steady_clock::now() >= until) ::kill(pid, SIGKILL);
        int w = 0;
        ::waitpid(pid, &w, 0);
        status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
        return status;
    }
    std::string errors() const {
        std::ifstream in(errfile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace linktest
