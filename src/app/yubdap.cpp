// yub-dap: the debug adapter an editor starts (VS Code's "yub" debugger type). It speaks the debug
// adapter protocol over its standard streams; the ROM comes with the launch request. Nothing else
// may write to standard output, which is the protocol's channel.
#include "dap/dapsession.h"
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t quit = 0;
void onsignal(int) { quit = 1; }

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fprintf(stderr,
                         "usage: yub-dap\n"
                         "A debug adapter: an editor starts it and speaks the debug adapter protocol over\n"
                         "its standard input and output. To debug a running program over TCP, start\n"
                         "yub-headless --dap PORT ROM (or yub --dap PORT ROM) instead.\n");
            return 0;
        }
    }
    auto transport = yub::stdiotransport();
    yub::tdapsession session(*transport);
    // An editor that stops the adapter with a signal still gets the game's battery file saved.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, onsignal);
    session.quitflag = &quit;
    const int status = session.run();
    // The reading thread may still wait on the standard input, which the editor keeps open.
    std::fflush(stdout);
    std::_Exit(status);
}
