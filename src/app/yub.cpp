// yub: the desktop program. A Qt application around the main window, which owns the driver; the
// window's start timer loads the ROM named on the command line and enters the driver's loop, and
// the program ends when that loop returns.
#include "driver/cmdline.h"
#include "driver/mainloop.h"
#include "driver/sdljoy.h"
#include "sound/sdloutput.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

using namespace yub;

namespace {

const char* const usage = "usage: yub [ROM] [-rom ROM] [-demorec FILE | -demoplay FILE [-demoofs N]]\n"
                          "       without a ROM the window starts empty and offers to open one\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "yub: %s\n", message.c_str());
    return 2;
}

// The program's own arguments: Qt's options (which QApplication takes) left out, so the command line
// can be checked before a display is opened.
std::vector<std::string> ownarguments(int argc, char** argv) {
    static const std::set<std::string> withvalue = {
        "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-display",
        "-geometry"};
    static const std::set<std::string> flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (withvalue.count(a))
            ++i;
        else if (!flags.count(a))
            args.push_back(a);
    }
    return args;
}

// A terminal's interrupt, a logout or a system shutdown ends the program as its close button would,
// so the game's battery file is written; a second signal ends it at once.
volatile std::sig_atomic_t quitsignal = 0;

void onquitsignal(int sig) { quitsignal = sig; }

void closeonsignals(QWidget& window) {
    struct sigaction sa {};
    sa.sa_handler = onquitsignal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
        if (!quitsignal) return;
        poll->stop();
        window.close();
    });
    poll->start(100);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = ownarguments(argc, argv);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s", usage);
        return 0;
    }
    tdrivercommandline cmd;
    try {
        cmd = parsedrivercommandline(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yub: %s\n%s", e.what(), usage);
        return 2;
    }
    std::error_code ec;
    if (!cmd.rom.empty() && !std::filesystem::is_regular_file(cmd.rom, ec))
        return fail("cannot read ROM " + cmd.rom + ": " +
                    (std::filesystem::exists(cmd.rom, ec) ? "not a file" : "no such file"));
    for (const auto& [option, value] : cmd.passed)
        std::fprintf(stderr, "yub: %s is not supported yet, ignored\n", option.c_str());

    // Presentation waits for the vertical blank where the platform grants a swap interval; the
    // OpenGL output reports what it got.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    QApplication::setApplicationName("yub");

    registerqtoutputs();
    registersdlsoundoutput();
    TFormmain window;
    QObject::connect(&window, &TFormmain::runfinished, &app, &QCoreApplication::quit);
    if (cmd.movie()) {
        try {
            startcommandlinemovie(window.loop().machine(), cmd);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    // The settings record holds its defaults until the settings file is read here.
    window.loop().controllerfactory = sdljoyfactory();
    window.loop().applysettings(true);
    window.loop().setupinput();
    window.setstartfile(cmd.rom);
    closeonsignals(window);
    window.show();
    window.start();
    return app.exec();
}
