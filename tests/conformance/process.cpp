/*
 * Starts a program with its output redirected to two scratch files, polls until it ends or the
 * limit passes, then reads the files into the result and deletes them. The file names depend only
 * on tag, so calls that overlap in one scratch folder need different tags.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace yub::conf {

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                          const std::filesystem::path& scratch, const std::string& tag) {
    ProcessResult res;
    const auto outfile = scratch / (tag + ".out"), errfile = scratch / (tag + ".err");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a timeout also ends whatever the child started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
    // kill(-pid) below relies on.
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, and it takes cargv[0] as a
    // path without searching PATH.
    int rc = posix_spawn(&pid, cargv[0], &fa, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        res.error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        std::error_code ec;
        std::filesystem::remove(outfile, ec);
        std::filesystem::remove(errfile, ec);
        return res;
    }
    res.started = true;

    int status = 0;
    auto nap = std::chrono::microseconds(200);
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() - t0 >= limit) {
            kill(-pid, SIGKILL);
            // Collects the killed child so that it does not stay behind as a zombie; a wait
            // interrupted by a signal is repeated.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            res.timed_out = true;
            break;
        }
        // Most runs end within milliseconds; longer ones are polled less often.
        std::this_thread::sleep_for(nap);
        // The pause doubles from 200 microseconds up to 20 ms, so a timeout may be noticed about
        // one pause late.
        nap = std::min(nap * 2, std::chrono::microseconds(20000));
    }
    res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // After a timeout exit_code and signal keep their defaults, so the SIGKILL sent above is not
    // reported as a crash.
    if (!res.timed_out) {
        if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
    }
    res.out = slurp(outfile);
    res.err = slurp(errfile);
    std::error_code ec;
    std::filesystem::remove(outfile, ec);
    std::filesystem::remove(errfile, ec);
    return res;
}

} // namespace yub::conf
