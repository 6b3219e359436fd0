// yub: the desktop program. A Qt application around the main window, which owns the driver; the
// window's start timer loads the ROM named on the command line and enters the driver's loop, and
// the program ends when that loop returns.
#include "app/demo/demorom.h"
#include "cart/savefile.h"
#include "dap/dapsession.h"
#include "driver/cmdline.h"
#include "driver/ffmpegrecorder.h"
#include "driver/sdljoy.h"
#include "link/gblinksocket.h"
#include "settings/settingscmdline.h"
#include "settings/settingsfile.h"
#include "settings/settingsloop.h"
#include "sound/sdloutput.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/messagebox.h"
#include "ui/x11keys.h"
#include <QApplication>
#include <QDialog>
#include <QSurfaceFormat>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

using namespace yub;

namespace {

const char* const usage =
    "usage: yub [ROM | STATE] [-rom ROM] [-patch FILE] [-setting KEY=VALUE]... [-listen [ADDRESS]]\n"
    "           [-connect [ADDRESS]] [-demorec FILE | -demoplay FILE [-demoofs N]] [--dap PORT]\n"
    "       yub --help | --version\n"
    "       without a ROM the window runs a small demo of its own (right click opens a ROM); a state\n"
    "       file (.sn0 to .sn9) loads that state. -setting sets a setting of yub.ini (and keeps it there).\n"
    "       -patch applies an IPS, UPS or BPS patch to the ROM as it loads (its battery and states\n"
    "       are named after the patch); a patch beside a ROM with the ROM's name is applied anyway.\n"
    "       The settings file: $YUB_SETTINGS, else yub.ini beside the program when that folder is\n"
    "       writable and not a bin folder, else $XDG_CONFIG_HOME/yub/yub.ini.\n"
    "       --dap PORT: an editor's debugger (the debug adapter protocol) may attach on 127.0.0.1:PORT\n"
    "       while the window shows the game (0: a free port, printed as \"dap: listening on PORT\").\n"
    "keys (the defaults; change them in Options...):\n"
    "       cursor keys  joypad            S, A       A and B buttons\n"
    "       Enter        start             Shift      select\n"
    "       F2, F4       save, load state  Esc        pause (Ctrl+N: a frame)\n"
    "       Tab (held)   fast forward      Shift+Tab  fast forward on and off\n"
    "       Ctrl+R, keypad *  reset        F12        screenshot\n"
    "       Ctrl+D       debugger          F11        full screen\n"
    "       right click or the menu key: the menu with every command\n";

// Whether a window can open: without a display the program says what is wrong on stderr alone.
bool displayavailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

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
// so the game's battery file is written; a second signal ends it at once. The signal is noticed in
// any event loop, also the one of a message box that waits for an answer: the box goes away
// unanswered and the program ends.
volatile std::sig_atomic_t quitsignal = 0;

void onquitsignal(int sig) { quitsignal = sig; }

void closeonsignals(QApplication& app, TFormmain& window) {
    struct sigaction sa {};
    sa.sa_handler = onquitsignal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&window, poll] {
        if (!quitsignal) return;
        poll->stop();
        // Each box closes as its escape button would; a box can only open another one after
        // its own loop ends, so a few rounds are enough.
        for (int round = 0; round < 16; ++round) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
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
    if (!args.empty() && args[0] == "--version") {
        std::printf("yub %s\n", YUB_VERSION);
        return 0;
    }
    // --dap PORT is the program's own; the driver's command line never sees it.
    int dapport = -1;
    std::vector<std::string> driverargs;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--dap") {
            driverargs.push_back(args[i]);
            continue;
        }
        char* end = nullptr;
        const long port = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : -1;
        if (i + 1 >= args.size() || *end || port < 0 || port > 65535) {
            std::fprintf(stderr, "yub: --dap needs a port from 0 to 65535\n%s", usage);
            return 2;
        }
        dapport = int(port);
        ++i;
    }
    tdrivercommandline cmd;
    try {
        cmd = parsedrivercommandline(driverargs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yub: %s\n%s", e.what(), usage);
        return 2;
    }
    // A file that cannot be read: a user who started the program from a file manager sees no
    // terminal, so with a display the window opens empty and says it in a box.
    std::error_code ec;
    std::string fileproblem;
    if (!cmd.rom.empty() && !std::filesystem::is_regular_file(cmd.rom, ec))
        fileproblem = "cannot read ROM " + cmd.rom + ": " +
                      (std::filesystem::exists(cmd.rom, ec) ? "not a file" : "no such file");
    if (!cmd.state.empty() && !std::filesystem::is_regular_file(cmd.state, ec))
        fileproblem = "cannot read save state " + cmd.state + ": " +
                      (std::filesystem::exists(cmd.state, ec) ? "not a file" : "no such file");
    if (!cmd.patch.empty() && fileproblem.empty()) {
        if (cmd.rom.empty())
            fileproblem = "-patch " + cmd.patch + ": a patch needs a ROM to apply to";
        else if (!std::filesystem::is_regular_file(cmd.patch, ec))
            fileproblem = "cannot read patch " + cmd.patch + ": " +
                          (std::filesystem::exists(cmd.patch, ec) ? "not a file" : "no such file");
    }
    if (!fileproblem.empty()) {
        if (!displayavailable()) return fail(fileproblem);
        std::fprintf(stderr, "yub: %s\n", fileproblem.c_str());
        cmd.rom.clear(), cmd.state.clear();
    }

    // The settings file into the stored settings, then the command line's "-setting" over them.
    const std::filesystem::path settingsfile = settingsfilepath();
    tsettings stored;
    const tsettingsread read = readsettingsfile(stored, settingsfile);
    std::vector<std::string> argproblems = applysettingarguments(stored, cmd.settings);
    for (const std::string& file : cmd.ignored)
        argproblems.push_back("only one file is loaded: " + file + " is ignored");
    const std::string warnings = startupwarningtext(settingsfile, read, argproblems);
    for (size_t at = 0; at < warnings.size();) {
        const size_t end = std::min(warnings.find('\n', at), warnings.size());
        std::fprintf(stderr, "yub: %s\n", warnings.substr(at, end - at).c_str());
        at = end + 1;
    }

    // Presentation waits for the vertical blank where the platform grants a swap interval; the
    // OpenGL output reports what it got.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    QApplication::setApplicationName("yub");

    registerqtoutputs();
    registersdlsoundoutput();
    if (const std::string problem = linkedmovieproblem(cmd, stored); !problem.empty()) {
        showmessagebox(nullptr, problem, "error", mb_ok);
        return 2;
    }

    TFormmain window;
    QObject::connect(&window, &TFormmain::runfinished, &app, &QCoreApplication::quit);
    closeonsignals(app, window);
    window.loop().settings = stored;
    // A file that is there but cannot be read is never replaced.
    window.usesettingsfile(read.unreadable ? std::filesystem::path() : settingsfile, stored);
    // The window as the last run left it; a first start opens at the default scale.
    if (read.found) window.restorewindowplace();
    // First start, or a file of an older version: the file is written as this version writes it.
    if (read.writeatstart) window.savesettings();
    if (cmd.movie()) {
        try {
            startcommandlinemovie(window.loop().machine(), cmd);
        } catch (const std::exception& e) {
            // Started from a file manager there is no terminal to read stderr.
            std::fprintf(stderr, "yub: %s\n", e.what());
            showmessagebox(nullptr, e.what(), "error", mb_ok);
            return 2;
        }
    }
    window.loop().controllerfactory = sdljoyfactory();
    window.loop().controllernames = sdljoynames;
    window.loop().videoencoder = ffmpegencoderfactory();
    window.loop().asynckeyquery = x11keyquery();
    window.loop().applysettings(true);
    window.loop().setupinput();
    window.setstartfile(cmd.rom);
    if (!cmd.patch.empty() && !cmd.rom.empty()) {
        window.loop().patchedrom = cmd.rom;
        window.loop().patchfile = cmd.patch;
    }
    window.setdemo(demorom());
    window.setstartstate(cmd.state);
    if (cmd.listen || cmd.connect) {
        window.setlinkstart(linkstart(cmd, stored));
        window.loop().link().linkedmovie = cmd.movie();
    }
    window.show();
    // A signal that arrives while one of these boxes waits ends the program here: the window has
    // not started a game, so closing it has saved all there is (the settings).
    if (!fileproblem.empty()) window.messagebox(fileproblem, "loading rom failed", mb_ok);
    if (!quitsignal && !warnings.empty()) window.messagebox(warnings, "warning", mb_ok);
    if (!quitsignal)
        if (const auto warning = saveramdirwarning(stored.cart.SaveRamDir, programfolder()))
            window.messagebox(*warning, "Warning", mb_ok);
    if (quitsignal) {
        window.close();
        return 0;
    }
    // The editor's debugger: requests are taken between frames, and a stop it asks for keeps the
    // window's events going.
    std::unique_ptr<tdaptransport> daptransport;
    std::unique_ptr<tdapsession> dap;
    if (dapport >= 0) {
        try {
            daptransport = tcptransport(uint16_t(dapport), [](uint16_t port) {
                std::printf("dap: listening on %u\n", unsigned(port));
                std::fflush(stdout);
            });
        } catch (const std::exception& e) {
            window.close();
            return fail(e.what());
        }
        tdaphost host;
        host.core = &window.loop().debugger();
        host.rompath = [&window] { return window.loop().rompath(); };
        host.idle = [&window, &dap] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The window was closed while the client held the machine: the session ends, the
            // machine leaves its stop and the program its loop.
            if (window.loop().stoprequested) dap->close();
        };
        dap = std::make_unique<tdapsession>(*daptransport, host);
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&dap] { dap->poll(); });
        poll->start(5);
        // Closing the window ends the client's session first (also from inside its stop).
        QObject::connect(&window, &TFormmain::runfinished, &app, [&dap] { dap->close(); });
    }
    window.start();
    const int status = app.exec();
    if (dap) dap->close();
    return status;
}
