// One debug adapter protocol session: an editor (VS Code and others) drives the machine through the
// debugger core. The session owns the machine it launches; breakpoints on source lines, steps by
// line and the C variables come from SDCC's debug file (debugger/sourcemap.h), which the core
// holds.
//
// The machine runs on the caller's thread. Between frames the session takes the requests that have
// arrived; while the machine is stopped, the core's stop hands over to the session (stopped()),
// which answers requests until one of them resumes the machine.
#pragma once
#include "dap/daptransport.h"
#include "debugger/debuggercore.h"
#include "debugger/sourcemap.h"
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace yub {

class tdebugedit;
class tcartmbcbase;

// What a server started with a ROM on its command line attaches to (yub-headless --dap PORT ROM).
struct tdappreset {
    std::string rom;
    std::string model = "auto";
    std::vector<std::pair<std::string, std::string>> settings;
};

// A program that has its machine already (the desktop window): the client attaches to it.
struct tdaphost {
    tdebuggercore* core = nullptr;
    std::function<std::string()> rompath;
    // Called often while the client holds the machine stopped: the window's events.
    std::function<void()> idle;
};

class tdapsession : public tdebugfrontend {
  public:
    tdapsession(tdaptransport& transport, tdappreset preset = {});
    // Hosted: the host calls poll() between frames instead of run().
    tdapsession(tdaptransport& transport, tdaphost host);
    ~tdapsession() override;
    // Serves the session until the client disconnects or goes away; the battery file is saved
    // then. Returns the process's exit status: 0, or 1 when the battery file could not be saved.
    int run();

    // Hosted: answers the requests that have arrived (nothing while the machine is stopped for the
    // client: the stop answers them itself).
    void poll();
    // Hosted: the client is told the session ends, and the window's debugger gets its machine back.
    void close();
    bool finished() const { return ended; }

    void stopped(tdebuggercore& core, const tstopinfo& stop) override;
    void debugmessage(const std::string& text) override;

    // Set by a signal handler (SIGTERM, SIGINT, SIGHUP): the session ends as at a disconnect, the
    // battery file saved, the client told.
    const volatile std::sig_atomic_t* quitflag = nullptr;

  private:
    using json = nlohmann::json;
    struct tmachine;
    struct tcontainer;
    struct tbreak;

    void handle(const std::string& body);
    json dispatch(const std::string& command, const json& args);
    void respond(const json& request, bool success, const json& body, const std::string& message = {});
    void event(const std::string& name, const json& body = json::object());
    bool waitandhandle(std::chrono::milliseconds timeout);
    void serialout();
    void endsession(bool tellclient);

    // Requests.
    json initialize(const json& args);
    json launch(const json& args, bool attach);
    json attachhost(const json& args, bool attach);
    void takedebugfiles(tdebuggercore& core, const json& args, std::filesystem::path& infodir);
    json setbreakpoints(const json& args);
    json setfunctionbreakpoints(const json& args);
    json setinstructionbreakpoints(const json& args);
    json databreakpointinfo(const json& args);
    json setdatabreakpoints(const json& args);
    json setexceptionbreakpoints(const json& args);
    json stacktrace(const json& args);
    json scopes(const json& args);
    json variables(const json& args);
    json evaluate(const json& args);
    json setvariable(const json& args);
    json readmemory(const json& args);
    json writememory(const json& args);
    json disassemble(const json& args);
    json loadedsources();
    void resume(const std::string& command, const json& args);

    // Helpers.
    tdebuggercore& core();
    void needstopped(const char* what);
    void clearbreaks(const std::string& group);
    json addbreak(const std::string& group, int bank, uint16_t address, const json& spec, int line);
    json sourceof(const tsourcepos& pos);
    std::string resolve(const tsourcepos& pos);
    uint16_t pc();
    int frames();
    bool framebase(int frame, uint16_t& base, uint16_t& pcat, int& bank);
    int container(tcontainer c);
    std::string stopreason(const tstopinfo& stop, json& body);

    tdaptransport& transport;
    tdappreset preset;
    tdaphost host;
    bool instop = false;
    std::unique_ptr<tmachine> m;
    int seq = 1;
    bool initialized = false, configured = false, ended = false, resumed = false, disconnected = false;
    bool linesstartat1 = true;
    bool entrypending = false, pausepending = false, realtime = false;
    int exitstatus = 0;
    std::vector<std::unique_ptr<tbreak>> breaks;
    std::vector<tcontainer> containers;
    std::vector<std::string> sourcedirs;
    std::map<std::string, std::string> resolved;
    std::string lastexception; // the check the machine stopped at, for exceptionInfo
    size_t serialsent = 0;
    std::string serialline;
};

} // namespace yub
