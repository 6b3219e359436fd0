#include "dap/dapsession.h"
#include "cart/mbcbase.h"
#include "cart/romload.h"
#include "cart/savefile.h"
#include "core/gb.h"
#include "debugger/debugedit.h"
#include "debugger/disasmtables.h"
#include "debugger/expression.h"
#include "debugger/listing.h"
#include "rewind/rewinder.h"
#include "settings/settingstable.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <stdexcept>
#include <thread>

namespace yub {
namespace {

using json = nlohmann::json;

struct tdaperror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The exception checks of the debugger core, each an exception filter of the editor.
struct tfilter {
    const char* name;
    const char* label;
};
constexpr tfilter filters[] = {
    {"echo", "Echo RAM access"},
    {"sram", "Cartridge RAM access while disabled"},
    {"vram", "VRAM or OAM access while the LCD holds it"},
    {"mbc", "Suspicious bank controller write"},
    {"wram", "Read of uninitialised RAM"},
    {"haltbug", "HALT bug"},
    {"lcd", "LCD switched off outside VBlank"},
    {"oamdma", "OAM DMA faults"},
    {"ldbb", "Source code breakpoint (ld b,b)"},
    {"inc16", "16-bit INC/DEC in OAM (sprite corruption)"},
};

std::string hex4(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
    return b;
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

std::vector<uint8_t> unbase64(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else if (c == '=' || std::isspace(uint8_t(c)))
            continue;
        else
            throw tdaperror("data is not base64");
        v = v << 6 | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(v >> bits));
        }
    }
    return out;
}

// "0xC000", "C000", "$C000", "2:4000" (bank and address).
std::optional<std::pair<int, uint32_t>> memoryreference(const std::string& text) {
    std::string t = text;
    int bank = -1;
    if (const size_t colon = t.find(':'); colon != std::string::npos) {
        try {
            bank = std::stoi(t.substr(0, colon), nullptr, 16);
        } catch (...) {
            return std::nullopt;
        }
        t = t.substr(colon + 1);
    }
    if (t.starts_with("0x") || t.starts_with("0X")) t = t.substr(2);
    if (t.starts_with("$")) t = t.substr(1);
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return std::pair{bank, uint32_t(std::stoul(t, nullptr, 16))};
}

int64_t readnumber(const std::string& text) {
    std::string t = text;
    while (!t.empty() && std::isspace(uint8_t(t.back()))) t.pop_back();
    while (!t.empty() && std::isspace(uint8_t(t.front()))) t.erase(0, 1);
    try {
        size_t used = 0;
        int64_t v;
        if (t.starts_with("$"))
            v = std::stoll(t.substr(1), &used, 16), ++used;
        else
            v = std::stoll(t, &used, 0);
        if (used == t.size()) return v;
    } catch (...) {
    }
    throw tdaperror("not a number: '" + text + "'");
}

// A number argument, bounded: a client's 1e300 must not overflow the arithmetic made with it.
int64_t argnumber(const json& a, const char* key, int64_t fallback) {
    if (!a.is_object() || !a.contains(key) || a[key].is_null()) return fallback;
    const json& v = a[key];
    if (!v.is_number()) throw tdaperror(std::string("\"") + key + "\" must be a number");
    const double d = v.get<double>();
    if (!(d >= -1e9 && d <= 1e9)) throw tdaperror(std::string("\"") + key + "\" is out of range");
    return v.is_number_float() ? int64_t(d) : v.get<int64_t>();
}

} // namespace

// A C value somewhere in the machine: in memory (a global, a local on the stack, a part of either)
// or in CPU registers.
struct tcvalue {
    tctype type;
    enum { memory, registers, nowhere } place = nowhere;
    int bank = -1;
    uint16_t address = 0;
    std::vector<std::string> regs;
};

struct tdapsession::tcontainer {
    enum { locals, globals, registers, io, memory, value } kind = value;
    int frame = 0;
    tcvalue v;
    std::string name; // of the value, for a pointer's "*name"
};

struct tdapsession::tbreak {
    std::string group; // "source:PATH", "function", "instruction", "data"
    int id = 0;
    int bank = -1;
    uint16_t address = 0;
    int hits = 0, hitsneeded = 0;
    bool isexec = true;
    tbreakpoint exec; // as given to the core
    taccessbreakpoint access;
};

struct tdapsession::tmachine {
    // A machine of the session's own (launch), or the host's (a window that attached a client).
    std::unique_ptr<tgb> ownedgb;
    std::unique_ptr<tdebuggercore> ownedcore;
    tgb* gb = nullptr;
    tdebuggercore* core = nullptr;
    tcartmbcbase* mbc = nullptr;
    std::filesystem::path rom;
    bool battery = true;
    std::unique_ptr<tdebugedit> edit;
    std::filesystem::path infodir; // where relative source names in the debug file start
    tsettings settings;
    // What the host's debugger had before the client came.
    tdebugfrontend* hostfrontend = nullptr;
    tdebugsettings hostsettings;
    // The history of a machine of the session's own, for stepBack and reverseContinue (a window's
    // machine has the window's).
    std::unique_ptr<trewinder> history;
};

namespace {

uint8_t regbyte(const cpustate& c, const std::string& r) {
    if (r == "a") return c.A;
    if (r == "b") return c.B;
    if (r == "c") return c.C;
    if (r == "d") return c.D;
    if (r == "e") return c.E;
    if (r == "h") return uint8_t(c.HL >> 8);
    if (r == "l") return uint8_t(c.HL);
    return 0;
}

void setregbyte(cpustate& c, const std::string& r, uint8_t v) {
    if (r == "a")
        c.A = v;
    else if (r == "b")
        c.B = v;
    else if (r == "c")
        c.C = v;
    else if (r == "d")
        c.D = v;
    else if (r == "e")
        c.E = v;
    else if (r == "h")
        c.HL = uint16_t(v << 8 | (c.HL & 0xFF));
    else if (r == "l")
        c.HL = uint16_t((c.HL & 0xFF00) | v);
}

std::vector<uint8_t> valuebytes(tdebuggercore& core, const tcvalue& v, uint32_t size) {
    std::vector<uint8_t> b;
    if (v.place == tcvalue::memory)
        for (uint32_t i = 0; i < size; ++i)
            b.push_back(core.debugread(v.bank, uint16_t(v.address + i), true));
    else if (v.place == tcvalue::registers)
        for (uint32_t i = 0; i < size && i < v.regs.size(); ++i) b.push_back(regbyte(core.gb.cpu, v.regs[i]));
    return b;
}

std::string valuetext(tdebuggercore& core, const tdebuginfo& info, const tcvalue& v, int depth = 0);

std::vector<std::pair<std::string, tcvalue>> children(tdebuggercore& core, const tdebuginfo& info,
                                                      const tcvalue& v, const std::string& name) {
    std::vector<std::pair<std::string, tcvalue>> out;
    if (v.place != tcvalue::memory && v.type.kind != tctype::pointer) return out;
    const tctype& t = v.type;
    if (t.kind == tctype::array && t.target) {
        const uint32_t n = std::min<uint32_t>(t.count, 1024);
        for (uint32_t i = 0; i < n; ++i) {
            tcvalue e{*t.target, tcvalue::memory, v.bank, uint16_t(v.address + i * t.target->size), {}};
            out.emplace_back("[" + std::to_string(i) + "]", std::move(e));
        }
    } else if (t.kind == tctype::structure) {
        if (const tcstruct* s = info.findstruct(t.name))
            for (const tcfield& f : s->fields)
                out.emplace_back(
                    f.name, tcvalue{f.type, tcvalue::memory, v.bank, uint16_t(v.address + f.offset), {}});
    } else if (t.kind == tctype::pointer && t.target && t.target->kind != tctype::voidtype &&
               t.target->kind != tctype::function) {
        const auto b = valuebytes(core, v, 2);
        if (b.size() == 2 && (b[0] | b[1]))
            out.emplace_back("*" + name,
                             tcvalue{*t.target, tcvalue::memory, -1, uint16_t(b[0] | b[1] << 8), {}});
    }
    return out;
}

std::string valuetext(tdebuggercore& core, const tdebuginfo& info, const tcvalue& v, int depth) {
    if (v.place == tcvalue::nowhere) return "<optimised away>";
    const tctype& t = v.type;
    switch (t.kind) {
        case tctype::integer:
        case tctype::bit: {
            const auto b = valuebytes(core, v, std::min<uint32_t>(t.size, 8));
            uint64_t u = 0;
            for (size_t i = b.size(); i-- > 0;) u = u << 8 | b[i];
            if (t.issigned && !b.empty() && b.size() < 8 && (b.back() & 0x80))
                u |= ~uint64_t(0) << (8 * b.size());
            return t.issigned ? std::to_string(int64_t(u)) : std::to_string(u);
        }
        case tctype::floating: {
            const auto b = valuebytes(core, v, 4);
            if (b.size() < 4) return "?";
            float f;
            const uint32_t u = uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
            std::memcpy(&f, &u, 4);
            return std::to_string(f);
        }
        case tctype::pointer: {
            const auto b = valuebytes(core, v, 2);
            return b.size() == 2 ? hex4(uint32_t(b[0] | b[1] << 8)) : "?";
        }
        case tctype::array:
        case tctype::structure: {
            if (depth > 0) return t.kind == tctype::array ? "[...]" : "{...}";
            std::string s = t.kind == tctype::array ? "[" : "{";
            const auto kids = children(core, info, v, "");
            for (size_t i = 0; i < kids.size() && i < 8; ++i) {
                if (i) s += ", ";
                if (t.kind == tctype::structure) s += kids[i].first + "=";
                s += valuetext(core, info, kids[i].second, depth + 1);
            }
            if (kids.size() > 8) s += ", ...";
            return s + (t.kind == tctype::array ? "]" : "}");
        }
        default: return t.text();
    }
}

// Where a variable of the debug file is now: a local on the stack from its frame's base (none
// without one), a global at its address, a register variable in its registers.
tcvalue locate(const tcvariable& var, uint16_t base, bool hasbase) {
    tcvalue v;
    v.type = var.type;
    if (var.place == tcvariable::memory)
        v.place = tcvalue::memory, v.bank = var.bank, v.address = var.address;
    if (var.place == tcvariable::stack && hasbase)
        v.place = tcvalue::memory, v.address = uint16_t(base + var.stackoffset);
    if (var.place == tcvariable::registers) v.place = tcvalue::registers, v.regs = var.regs;
    return v;
}

} // namespace

tdapsession::tdapsession(tdaptransport& t, tdappreset p) : transport(t), preset(std::move(p)) {}

tdapsession::tdapsession(tdaptransport& t, tdaphost h) : transport(t), host(std::move(h)) {}

tdapsession::~tdapsession() = default;

tdebuggercore& tdapsession::core() {
    if (!m) throw tdaperror("no program is running: send launch (or attach) first");
    return *m->core;
}

void tdapsession::needstopped(const char* what) {
    if (!core().isstopped()) throw tdaperror(std::string(what) + " needs the program stopped; it is running");
}

void tdapsession::respond(const json& request, bool success, const json& body, const std::string& message) {
    json r = {{"seq", seq++},
              {"type", "response"},
              // Whatever the request held there, echoed as it came (a broken one too).
              {"request_seq", request.is_object() && request.contains("seq") && request["seq"].is_number()
                                  ? request["seq"]
                                  : json(0)},
              {"command", request.is_object() && request.contains("command") && request["command"].is_string()
                              ? request["command"]
                              : json("")},
              {"success", success}};
    if (!body.is_null()) r["body"] = body;
    if (!success) {
        r["message"] = message;
        r["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}};
    }
    transport.send(r.dump(-1, ' ', false, json::error_handler_t::replace));
}

void tdapsession::event(const std::string& name, const json& body) {
    json e = {{"seq", seq++}, {"type", "event"}, {"event", name}, {"body", body}};
    transport.send(e.dump(-1, ' ', false, json::error_handler_t::replace));
}

void tdapsession::handle(const std::string& body) {
    json request;
    try {
        request = json::parse(body);
    } catch (const std::exception& e) {
        event("output", {{"category", "stderr"},
                         {"output", std::string("yub-dap: unreadable message: ") + e.what() + "\n"}});
        return;
    }
    if (!request.is_object() || request.value("type", "") != "request" || !request.contains("command") ||
        !request["command"].is_string()) {
        if (request.is_object() && request.value("type", "") == "response") return; // to a reverse request
        respond(request.is_object() ? request : json::object(), false, nullptr, "not a request");
        return;
    }
    const std::string command = request["command"];
    const json args = request.contains("arguments") && request["arguments"].is_object() ? request["arguments"]
                                                                                        : json::object();
    try {
        json result = dispatch(command, args);
        respond(request, true, result);
        if (command == "launch" || command == "attach") event("initialized");
        if (command == "disconnect") {
            disconnected = true;
            endsession(false);
        } else if (command == "terminate") {
            endsession(true);
        }
    } catch (const std::exception& e) {
        respond(request, false, nullptr, e.what());
    }
}

tdapsession::json tdapsession::dispatch(const std::string& c, const json& a) {
    if (c == "initialize") return initialize(a);
    if (!initialized && c != "disconnect") throw tdaperror("send initialize first");
    if (c == "launch") return launch(a, false);
    if (c == "attach") return launch(a, true);
    if (c == "disconnect" || c == "terminate") return nullptr;
    if (c == "configurationDone") {
        core();
        if (configured) throw tdaperror("configurationDone was sent already");
        configured = true;
        return nullptr;
    }
    if (c == "threads") return {{"threads", json::array({{{"id", 1}, {"name", "SM83"}}})}};
    if (c == "setBreakpoints") return setbreakpoints(a);
    if (c == "setFunctionBreakpoints") return setfunctionbreakpoints(a);
    if (c == "setInstructionBreakpoints") return setinstructionbreakpoints(a);
    if (c == "dataBreakpointInfo") return databreakpointinfo(a);
    if (c == "setDataBreakpoints") return setdatabreakpoints(a);
    if (c == "setExceptionBreakpoints") return setexceptionbreakpoints(a);
    if (c == "continue" || c == "next" || c == "stepIn" || c == "stepOut") {
        resume(c, a);
        return c == "continue" ? json{{"allThreadsContinued", true}} : json(nullptr);
    }
    if (c == "pause") {
        if (!core().isstopped()) {
            pausepending = true;
            core().breaknext(reason_user);
        }
        return nullptr;
    }
    if (c == "stackTrace") return stacktrace(a);
    if (c == "scopes") return scopes(a);
    if (c == "variables") return variables(a);
    if (c == "evaluate") return evaluate(a);
    if (c == "setVariable") return setvariable(a);
    if (c == "readMemory") return readmemory(a);
    if (c == "writeMemory") return writememory(a);
    if (c == "disassemble") return disassemble(a);
    if (c == "loadedSources") return loadedsources();
    if (c == "exceptionInfo") {
        needstopped("exceptionInfo");
        if (lastexception.empty()) throw tdaperror("the program did not stop at an exception check");
        return {{"exceptionId", lastexception}, {"description", lastexception}, {"breakMode", "always"}};
    }
    if (c == "stepBack" || c == "reverseContinue") {
        needstopped(c.c_str());
        containers.clear();
        if (!core().reverse(c == "stepBack" ? reverse_step : reverse_run))
            throw tdaperror(
                c + ": no history to go back in (\"Keep history for rewind\" is off, or a link is on)");
        resumed = true;
        event("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
        return nullptr;
    }
    throw tdaperror("unknown request '" + c + "'");
}

tdapsession::json tdapsession::initialize(const json& a) {
    if (initialized) throw tdaperror("initialize was sent already");
    initialized = true;
    linesstartat1 = a.value("linesStartAt1", true);
    json f = json::array();
    for (const tfilter& x : filters)
        f.push_back({{"filter", x.name}, {"label", x.label}, {"default", false}});
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsFunctionBreakpoints", true},
            {"supportsConditionalBreakpoints", true},
            {"supportsHitConditionalBreakpoints", true},
            {"supportsEvaluateForHovers", true},
            {"exceptionBreakpointFilters", f},
            {"supportsStepBack", true},
            {"supportsSetVariable", true},
            {"supportsLoadedSourcesRequest", true},
            {"supportsTerminateRequest", true},
            {"supportsDataBreakpoints", true},
            {"supportsReadMemoryRequest", true},
            {"supportsWriteMemoryRequest", true},
            {"supportsDisassembleRequest", true},
            {"supportsInstructionBreakpoints", true},
            {"supportsSteppingGranularity", true},
            {"supportsExceptionInfoRequest", true}};
}

tdapsession::json tdapsession::launch(const json& a, bool attach) {
    if (m) throw tdaperror("a program is already running in this session");
    if (host.core) return attachhost(a, attach);
    std::string rom = a.value("program", "");
    std::string model = a.value("model", "");
    std::vector<std::pair<std::string, std::string>> settings;
    if (attach) {
        if (preset.rom.empty())
            throw tdaperror("nothing to attach to: this server was started without a ROM; use launch");
        rom = preset.rom;
        settings = preset.settings;
        if (model.empty()) model = preset.model;
    }
    if (rom.empty()) throw tdaperror("launch needs \"program\": the ROM file");
    if (model.empty()) model = "auto";
    if (a.contains("settings") && a["settings"].is_object())
        for (const auto& [k, v] : a["settings"].items())
            settings.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
    static const std::map<std::string, int> models = {{"auto", 3}, {"dmg", 0}, {"cgb", 1}};
    if (!models.count(model)) throw tdaperror("model must be auto, dmg or cgb, not '" + model + "'");

    // The cartridge keeps reading its settings while it runs: they live as long as the machine.
    auto mc = std::make_unique<tmachine>();
    tsettings& s = mc->settings;
    for (const auto& [key, value] : settings) {
        const tsettingentry* e = findsetting(key);
        if (!e) throw tdaperror("unknown setting " + key);
        if (setsetting(s, *e, value) == tsetresult::badvalue)
            throw tdaperror("setting " + key + ": unreadable value '" + value + "'");
    }
    s.core.SystemMode = s.cart.SystemMode = models.at(model);
    std::error_code ec;
    const std::filesystem::path rompath = std::filesystem::absolute(rom, ec);
    if (!std::filesystem::is_regular_file(rompath, ec)) throw tdaperror("cannot read ROM " + rom);
    std::string messages;
    auto cart = loadromfile(rompath, messages, &s.cart);
    if (!cart) throw tdaperror("loading " + rom + " failed: " + messages);

    mc->ownedgb = std::make_unique<tgb>();
    mc->gb = mc->ownedgb.get();
    mc->rom = rompath;
    mc->battery = a.value("battery", true);
    mc->mbc = cart.get();
    mc->mbc->setsavename(mc->battery ? batterybasename(rompath, "", {}) : std::filesystem::path());
    mc->gb->settings = s.core;
    mc->gb->attachcart(std::move(cart));
    if (mc->battery) {
        mc->mbc->init();
        mc->mbc->loadsav();
    }
    mc->gb->poweron();
    mc->ownedcore = std::make_unique<tdebuggercore>(*mc->gb);
    mc->core = mc->ownedcore.get();
    mc->edit = std::make_unique<tdebugedit>(*mc->core);
    tdebuggercore& c = *mc->core;
    c.frontend = this;
    c.settings.DebugMsgWindow = true;
    c.trackcallstack(true); // from the start, so that main's frame (and its locals' base) is known
    if (s.Rewind) {
        mc->history = std::make_unique<trewinder>(*mc->gb);
        mc->history->setenabled(true);
        mc->history->history.setlimits({s.RewindInterval, size_t(s.RewindBudget) << 20});
        mc->history->attachdebugger(&c);
        mc->history->runframe = [gb = mc->gb] { gb->runframe(); };
    }

    // The debug files beside the ROM, then those the configuration names.
    loadsymbolsbeside(c.symbols, rompath, c.view.romsize());
    loaddebuginfobeside(c.debuginfo, rompath);
    mc->infodir = rompath.parent_path();
    takedebugfiles(c, a, mc->infodir);
    for (const std::string& e : c.debuginfo.errors())
        event("output", {{"category", "console"}, {"output", "debug file: " + e + "\n"}});
    entrypending = a.value("stopOnEntry", false);
    realtime = a.value("realtime", false);
    if (entrypending) c.breaknext(reason_user);
    c.applyexceptionsettings();
    m = std::move(mc);
    std::string what = "yub: " + rompath.filename().string();
    if (m->core->debuginfo.loaded())
        what += ", source lines and variables from the debug file";
    else if (c.symbols.loaded())
        what += ", symbols only";
    event("output", {{"category", "console"}, {"output", what + "\n"}});
    return nullptr;
}

// The debug files and source folders a launch or attach names: a ".sym" into the symbols, the
// others (".cdb", ".noi", ".map") in place of those read beside the ROM.
void tdapsession::takedebugfiles(tdebuggercore& c, const json& a, std::filesystem::path& infodir) {
    if (a.contains("debugFiles") && a["debugFiles"].is_array()) {
        bool cleared = false;
        std::error_code ec;
        for (const auto& f : a["debugFiles"]) {
            const std::filesystem::path file = f.get<std::string>();
            std::string error;
            if (file.extension() == ".sym") {
                if (!c.symbols.loadfile(file, c.view.romsize()))
                    throw tdaperror("cannot read symbol file " + file.string());
                continue;
            }
            if (!cleared) c.debuginfo.clear(), cleared = true;
            if (!loaddebugfile(c.debuginfo, file, error)) throw tdaperror(error);
            if (file.extension() == ".cdb") infodir = std::filesystem::absolute(file, ec).parent_path();
        }
    }
    sourcedirs.clear();
    if (a.contains("sourceDirectories") && a["sourceDirectories"].is_array())
        for (const auto& d : a["sourceDirectories"]) sourcedirs.push_back(d.get<std::string>());
}

// The host's machine (the desktop window's): the client debugs what the window shows, and the
// window saves its battery file as always.
tdapsession::json tdapsession::attachhost(const json& a, bool attach) {
    if (!attach) throw tdaperror("this program debugs the game its window shows: use attach, not launch");
    const std::string rom = host.rompath ? host.rompath() : std::string();
    if (rom.empty()) throw tdaperror("no ROM is loaded in the window");
    auto mc = std::make_unique<tmachine>();
    mc->core = host.core;
    mc->gb = &host.core->gb;
    mc->rom = rom;
    mc->battery = false;
    mc->infodir = std::filesystem::path(rom).parent_path();
    mc->edit = std::make_unique<tdebugedit>(*mc->core);
    tdebuggercore& c = *mc->core;
    mc->hostfrontend = c.frontend;
    mc->hostsettings = c.settings;
    c.frontend = this;
    c.settings.DebugMsgWindow = true;
    c.applyexceptionsettings();
    if (!c.trackingcallstack()) c.trackcallstack(true);
    takedebugfiles(c, a, mc->infodir);
    serialsent = mc->gb->serialsent.size();
    m = std::move(mc);
    event("output", {{"category", "console"}, {"output", "yub: attached to " + rom + "\n"}});
    return nullptr;
}

void tdapsession::poll() {
    if (instop || ended) return;
    serialout();
    while (!ended && waitandhandle(std::chrono::milliseconds(0))) {
    }
}

void tdapsession::close() { endsession(true); }

// --- breakpoints ---

void tdapsession::clearbreaks(const std::string& group) {
    tdebuggercore& c = core();
    for (auto it = breaks.begin(); it != breaks.end();) {
        if ((*it)->group != group) {
            ++it;
            continue;
        }
        // The core may rebuild its lists (its checks are made anew at every stop): a breakpoint is
        // found again by what it is, not where it was.
        const tbreak& b = **it;
        if (b.isexec) {
            auto& list = c.breakpoints();
            const auto at = std::find_if(list.begin(), list.end(), [&](const tbreakpoint& x) {
                return !x.temporary && !x.anypc && x.address == b.exec.address && x.bank == b.exec.bank &&
                       x.kind == b.exec.kind && x.exprtext == b.exec.exprtext &&
                       x.operanda == b.exec.operanda && x.operandb == b.exec.operandb &&
                       x.compare == b.exec.compare;
            });
            if (at != list.end()) list.erase(at);
        } else {
            auto& list = c.accessbreakpoints();
            const auto at = std::find_if(list.begin(), list.end(), [&](const taccessbreakpoint& x) {
                return !x.internal && x.startaddr == b.access.startaddr && x.endaddr == b.access.endaddr &&
                       x.banklow == b.access.banklow && x.onread == b.access.onread &&
                       x.onwrite == b.access.onwrite;
            });
            if (at != list.end()) list.erase(at);
        }
        it = breaks.erase(it);
    }
    c.rebuildmaps();
    c.rebuildaccessmaps();
}

tdapsession::json tdapsession::addbreak(const std::string& group, int bank, uint16_t address,
                                        const json& spec, int line) {
    static int nextid = 1;
    auto b = std::make_unique<tbreak>();
    b->group = group;
    b->id = nextid++;
    b->bank = bank;
    b->address = address;
    tbreakpoint bp;
    bp.address = address;
    bp.bank = bank;
    const std::string condition = spec.value("condition", "");
    if (!condition.empty()) {
        if (!parsecondition(condition, bp, &core().symbols, &core().notices))
            return {
                {"verified", false},
                {"message", "invalid condition '" + condition + "' (the debugger's: A=$10, (frame_lo)>=3)"}};
        bp.kind = kind_conditional;
    }
    const std::string hits = spec.value("hitCondition", "");
    if (!hits.empty()) {
        try {
            b->hitsneeded = int(readnumber(hits.starts_with(">=") ? hits.substr(2) : hits));
        } catch (const std::exception&) {
            return {{"verified", false}, {"message", "hit count must be a number: '" + hits + "'"}};
        }
    }
    b->exec = core().addbreakpoint(bp);
    json r = {{"id", b->id}, {"verified", true}, {"instructionReference", hex4(address)}};
    if (line > 0) r["line"] = line;
    breaks.push_back(std::move(b));
    return r;
}

tdapsession::json tdapsession::setbreakpoints(const json& a) {
    const json source = a.value("source", json::object());
    const std::string path = source.value("path", source.value("name", ""));
    clearbreaks("source:" + path);
    json out = json::array();
    const json list = a.contains("breakpoints") ? a["breakpoints"] : json::array();
    for (const json& spec : list) {
        const int line = int(argnumber(spec, "line", 0)) + (linesstartat1 ? 0 : 1);
        const int codeline = m->core->debuginfo.codeline(path, line);
        const auto addresses = codeline ? m->core->debuginfo.addressesof(path, codeline)
                                        : std::vector<tdebuginfo::tlineaddress>{};
        if (addresses.empty()) {
            out.push_back({{"verified", false},
                           {"line", int(argnumber(spec, "line", 0))},
                           {"message", m->core->debuginfo.loaded()
                                           ? "no code on or after this line"
                                           : "no source lines: no debug file (.cdb) was loaded"}});
            continue;
        }
        // A line whose code the compiler spread (a loop's test and its jump back) gets a stop at
        // each part; the editor shows one breakpoint.
        json first;
        for (const auto& at : addresses) {
            json r =
                addbreak("source:" + path, at.bank, at.address, spec, codeline - (linesstartat1 ? 0 : 1));
            if (first.is_null()) first = r;
        }
        out.push_back(first);
    }
    return {{"breakpoints", out}};
}

tdapsession::json tdapsession::setfunctionbreakpoints(const json& a) {
    clearbreaks("function");
    json out = json::array();
    for (const json& spec : a.value("breakpoints", json::array())) {
        const std::string name = spec.value("name", "");
        if (const tcfunction* f = m->core->debuginfo.findfunction(name)) {
            out.push_back(addbreak("function", f->bank, f->start, spec, 0));
        } else if (const auto s = core().symbols.findsymbol(name)) {
            out.push_back(addbreak("function", s->bank, s->address, spec, 0));
        } else {
            out.push_back({{"verified", false}, {"message", "no function or symbol '" + name + "'"}});
        }
    }
    return {{"breakpoints", out}};
}

tdapsession::json tdapsession::setinstructionbreakpoints(const json& a) {
    clearbreaks("instruction");
    json out = json::array();
    for (const json& spec : a.value("breakpoints", json::array())) {
        const auto ref = memoryreference(spec.value("instructionReference", ""));
        if (!ref) {
            out.push_back({{"verified", false}, {"message", "unreadable instruction reference"}});
            continue;
        }
        const uint32_t address = ref->second + uint32_t(argnumber(spec, "offset", 0));
        out.push_back(addbreak("instruction", ref->first, uint16_t(address), spec, 0));
    }
    return {{"breakpoints", out}};
}

tdapsession::json tdapsession::databreakpointinfo(const json& a) {
    const std::string name = a.value("name", "");
    if (a.contains("variablesReference") && a["variablesReference"].is_number()) {
        const int ref = a["variablesReference"];
        if (ref > 0 && size_t(ref) <= containers.size()) {
            // Look the name up among the children that were shown.
            json shown = variables({{"variablesReference", ref}});
            for (const json& v : shown["variables"])
                if (v["name"] == name && v.contains("memoryReference")) {
                    const auto r = memoryreference(v["memoryReference"]);
                    const int size = v.value("yubSize", 1);
                    if (r)
                        return {{"dataId", std::to_string(r->first) + ":" + std::to_string(r->second) + ":" +
                                               std::to_string(size)},
                                {"description", name},
                                {"accessTypes", {"read", "write", "readWrite"}},
                                {"canPersist", false}};
                }
        }
    }
    if (const tcvariable* v = m->core->debuginfo.findvariable(name, -1, pc());
        v && v->place == tcvariable::memory) {
        return {{"dataId", std::to_string(v->bank) + ":" + std::to_string(v->address) + ":" +
                               std::to_string(std::max<uint32_t>(1, v->type.size))},
                {"description", name},
                {"accessTypes", {"read", "write", "readWrite"}},
                {"canPersist", true}};
    }
    return {{"dataId", nullptr}, {"description", "'" + name + "' is not in memory"}};
}

tdapsession::json tdapsession::setdatabreakpoints(const json& a) {
    clearbreaks("data");
    json out = json::array();
    static int nextid = 100000;
    for (const json& spec : a.value("breakpoints", json::array())) {
        const std::string id = spec.value("dataId", "");
        int bank = 0;
        unsigned address = 0, size = 0;
        if (std::sscanf(id.c_str(), "%d:%u:%u", &bank, &address, &size) != 3 || address > 0xFFFF ||
            size == 0) {
            out.push_back({{"verified", false}, {"message", "unknown data id '" + id + "'"}});
            continue;
        }
        const std::string access = spec.value("accessType", "write");
        taccessbreakpoint ab;
        ab.banklow = ab.bankhigh = bank;
        ab.startaddr = uint16_t(address);
        ab.endaddr = uint16_t(std::min<unsigned>(0xFFFF, address + size - 1));
        ab.onread = access != "write";
        ab.onwrite = access != "read";
        auto b = std::make_unique<tbreak>();
        b->group = "data";
        b->id = nextid++;
        b->isexec = false;
        b->access = core().addaccessbreakpoint(ab);
        core().rebuildaccessmaps();
        out.push_back({{"id", b->id}, {"verified", true}});
        breaks.push_back(std::move(b));
    }
    return {{"breakpoints", out}};
}

tdapsession::json tdapsession::setexceptionbreakpoints(const json& a) {
    tdebuggercore& c = core();
    tdebugsettings s;
    s.DebugMsgWindow = true;
    json out = json::array();
    for (const json& f : a.value("filters", json::array())) {
        const std::string name = f.get<std::string>();
        const bool ok = enablecheck(s, name);
        out.push_back({{"verified", ok}});
    }
    c.settings = s;
    c.applyexceptionsettings();
    return {{"breakpoints", out}};
}

// --- running ---

uint16_t tdapsession::pc() { return instructionaddress(core().gb.cpu); }

void tdapsession::resume(const std::string& command, const json& a) {
    tdebuggercore& c = core();
    needstopped(command.c_str());
    containers.clear();
    if (command == "continue")
        c.run();
    else if (a.value("granularity", "") == "instruction")
        command == "next" ? c.nextline() : command == "stepIn" ? c.trace() : c.stepout();
    else
        c.stepline(command == "next"     ? tdebuggercore::linestep_over
                   : command == "stepIn" ? tdebuggercore::linestep_in
                                         : tdebuggercore::linestep_out);
    resumed = true;
    event("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
}

std::string tdapsession::stopreason(const tstopinfo& stop, json& body) {
    switch (stop.reason) {
        case reason_user:
            if (entrypending) return entrypending = false, "entry";
            pausepending = false;
            return "pause";
        case reason_tracing:
        case reason_stepout:
        case reason_stepback:
        case reason_framestart: return "step";
        // Gone back to where a breakpoint or a check would have stopped: the stop says which.
        case reason_runback: return "step";
        case reason_access: return "data breakpoint";
        case reason_breakpoint: {
            json ids = json::array();
            std::string reason;
            for (auto& b : breaks)
                if (b->isexec && b->address == stop.address &&
                    (b->bank < 0 || b->bank == stop.bank || stop.bank < 0)) {
                    ids.push_back(b->id);
                    reason = b->group == "function"      ? "function breakpoint"
                             : b->group == "instruction" ? "instruction breakpoint"
                                                         : "breakpoint";
                }
            if (!ids.empty()) {
                body["hitBreakpointIds"] = ids;
                return reason;
            }
            break;
        }
        default: break;
    }
    body["description"] = stop.text;
    body["text"] = stop.text;
    lastexception = stop.text;
    return "exception";
}

void tdapsession::stopped(tdebuggercore& c, const tstopinfo& stop) {
    if (ended) return;
    // Hit counts: a breakpoint that has not been hit often enough yet lets the program go on.
    if (stop.reason == reason_breakpoint) {
        bool anywaiting = false, anyready = false;
        for (auto& b : breaks) {
            if (!b->isexec || b->address != stop.address) continue;
            if (b->hitsneeded <= 0 || ++b->hits >= b->hitsneeded)
                anyready = true;
            else
                anywaiting = true;
        }
        if (anywaiting && !anyready) {
            c.run();
            return;
        }
    }
    serialout();
    json body = {{"threadId", 1}, {"allThreadsStopped", true}};
    lastexception.clear();
    body["reason"] = stopreason(stop, body);
    event("stopped", body);
    resumed = false;
    instop = true;
    while (!resumed && !ended) {
        // A window host keeps drawing and answering while the client looks at the stop.
        waitandhandle(std::chrono::milliseconds(host.idle ? 10 : 200));
        if (host.idle) host.idle();
    }
    instop = false;
}

void tdapsession::debugmessage(const std::string& text) {
    event("output", {{"category", "console"}, {"output", text + "\n"}});
}

void tdapsession::serialout() {
    if (!m) return;
    const auto& sent = m->gb->serialsent;
    for (; serialsent < sent.size(); ++serialsent) {
        const char ch = char(sent[serialsent]);
        serialline += ch;
        if (ch == '\n' || serialline.size() >= 256) {
            event("output", {{"category", "stdout"}, {"output", serialline}});
            serialline.clear();
        }
    }
}

bool tdapsession::waitandhandle(std::chrono::milliseconds timeout) {
    if (quitflag && *quitflag && !ended) {
        endsession(true);
        return false;
    }
    if (auto body = transport.take(timeout)) {
        handle(*body);
        return true;
    }
    if (transport.gone() && !ended) endsession(false); // the client went away without a word
    return false;
}

void tdapsession::endsession(bool tellclient) {
    if (ended) return;
    ended = true;
    if (m && host.core) {
        // The window's debugger gets its machine back as it was, without the client's breakpoints.
        tdebuggercore& c = *m->core;
        while (!breaks.empty()) {
            const std::string group = breaks.front()->group; // a copy: the entry goes
            clearbreaks(group);
        }
        c.frontend = m->hostfrontend;
        c.settings = m->hostsettings;
        c.applyexceptionsettings();
        if (c.isstopped()) c.run();
    } else if (m) {
        // Nothing more stops the machine: the frame it is in runs to its end.
        tdebuggercore& c = *m->core;
        c.frontend = nullptr;
        c.settings = {};
        c.deleteall();
        c.applyexceptionsettings();
        if (c.isstopped()) c.run();
    }
    if (tellclient) {
        event("exited", {{"exitCode", 0}});
        event("terminated");
    }
}

int tdapsession::run() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!ended) {
        if (!m || !configured) {
            waitandhandle(std::chrono::milliseconds(200));
            continue;
        }
        if (m->history) {
            m->history->beginframe();
            m->history->frameinput();
        }
        m->gb->runframe();
        // Gone back: the history replayed the machine to the place, and it stopped there.
        if (m->history && m->history->afterframe() && ended) break;
        if (ended) break;
        serialout();
        while (!ended && waitandhandle(std::chrono::milliseconds(0))) {
        }
        if (realtime) {
            next += std::chrono::microseconds(16743);
            std::this_thread::sleep_until(next);
            if (clock::now() - next > std::chrono::milliseconds(100)) next = clock::now();
        }
    }
    // After a terminate the client still says disconnect; it gets its answer.
    for (int i = 0; i < 10 && !disconnected && !transport.gone(); ++i)
        waitandhandle(std::chrono::milliseconds(100));
    if (m && m->battery) {
        const std::string error = m->gb->takecart()->savesav();
        if (!error.empty()) {
            std::fprintf(stderr, "yub-dap: %s\n", error.c_str());
            exitstatus = 1;
        }
    }
    return exitstatus;
}

// --- the program's state ---

bool tdapsession::framebase(int frame, uint16_t& base, uint16_t& at, int& bank) {
    tdebuggercore& c = core();
    const auto& calls = c.callstack();
    const int n = int(calls.size());
    if (frame < 0 || frame > n) return false;
    at = frame == 0 ? pc() : calls[size_t(n - frame)].callsite;
    bank = frame == 0 ? c.bankof(at) : calls[size_t(n - frame)].callbank;
    if (frame >= n) return false; // the outermost code was entered by no call
    base = calls[size_t(n - 1 - frame)].slot;
    return true;
}

int tdapsession::frames() { return int(core().callstack().size()) + 1; }

std::string tdapsession::resolve(const tsourcepos& pos) {
    const std::string key = pos.file + (pos.assembly ? "\1" : "");
    if (const auto it = resolved.find(key); it != resolved.end()) return it->second;
    std::vector<std::filesystem::path> dirs = {m->infodir};
    for (const std::string& d : sourcedirs) dirs.emplace_back(d);
    const std::vector<std::string> names =
        pos.assembly ? std::vector<std::string>{pos.file + ".s", pos.file + ".asm", pos.file + ".z80",
                                                pos.file + ".sm83"}
                     : std::vector<std::string>{pos.file};
    std::string found;
    std::error_code ec;
    for (const auto& d : dirs) {
        for (const std::string& n : names) {
            const std::filesystem::path p =
                std::filesystem::path(n).is_absolute() ? std::filesystem::path(n) : d / n;
            if (std::filesystem::is_regular_file(p, ec)) {
                found = std::filesystem::weakly_canonical(p, ec).string();
                break;
            }
        }
        if (!found.empty()) break;
    }
    resolved[key] = found;
    return found;
}

tdapsession::json tdapsession::sourceof(const tsourcepos& pos) {
    const std::string path = resolve(pos);
    json s = {{"name", std::filesystem::path(path.empty() ? pos.file : path).filename().string()}};
    if (!path.empty())
        s["path"] = path;
    else
        s["presentationHint"] = "deemphasize";
    return s;
}

tdapsession::json tdapsession::stacktrace(const json& a) {
    tdebuggercore& c = core();
    needstopped("stackTrace");
    const int start = int(argnumber(a, "startFrame", 0));
    const int levels = int(argnumber(a, "levels", 0));
    json out = json::array();
    const int n = frames();
    for (int f = start; f < n && (levels <= 0 || f < start + levels); ++f) {
        uint16_t base = 0, at = 0;
        int bank = -1;
        framebase(f, base, at, bank);
        json frame = {{"id", f + 1}, {"instructionPointerReference", hex4(at)}, {"line", 0}, {"column", 0}};
        const tcfunction* fn = m->core->debuginfo.functionat(bank, at);
        std::string name = fn ? fn->name : c.symbols.symbolnear(bank, at);
        if (name.empty())
            if (const tsection* sec = c.debuginfo.sectionat(bank, at)) { // RGBDS's map, without symbols
                char offset[16];
                std::snprintf(offset, sizeof offset, "+%X", unsigned(at - sec->start));
                name = "[" + sec->name + "]" + (at == sec->start ? "" : offset);
            }
        if (name.empty()) name = hex4(at);
        frame["name"] = name;
        if (const auto pos = m->core->debuginfo.lineat(bank, at)) {
            frame["source"] = sourceof(*pos);
            frame["line"] = pos->line - (linesstartat1 ? 0 : 1);
            frame["column"] = linesstartat1 ? 1 : 0;
        } else {
            frame["presentationHint"] = "subtle";
        }
        out.push_back(frame);
    }
    return {{"stackFrames", out}, {"totalFrames", n}};
}

int tdapsession::container(tcontainer c) {
    containers.push_back(std::move(c));
    return int(containers.size());
}

tdapsession::json tdapsession::scopes(const json& a) {
    needstopped("scopes");
    const int frame = int(argnumber(a, "frameId", 1)) - 1;
    if (frame < 0 || frame >= frames()) throw tdaperror("no frame " + std::to_string(frame + 1));
    json out = json::array();
    uint16_t base = 0, at = 0;
    int bank = -1;
    framebase(frame, base, at, bank);
    if (m->core->debuginfo.functionat(bank, at)) {
        tcontainer c;
        c.kind = tcontainer::locals;
        c.frame = frame;
        out.push_back({{"name", "Locals"},
                       {"presentationHint", "locals"},
                       {"variablesReference", container(c)},
                       {"expensive", false}});
    }
    if (m->core->debuginfo.loaded()) {
        tcontainer c;
        c.kind = tcontainer::globals;
        out.push_back({{"name", "Globals"}, {"variablesReference", container(c)}, {"expensive", false}});
    }
    tcontainer r;
    r.kind = tcontainer::registers;
    out.push_back({{"name", "Registers"},
                   {"presentationHint", "registers"},
                   {"variablesReference", container(r)},
                   {"expensive", false}});
    tcontainer io;
    io.kind = tcontainer::io;
    out.push_back({{"name", "I/O registers"}, {"variablesReference", container(io)}, {"expensive", false}});
    tcontainer areas;
    areas.kind = tcontainer::memory;
    out.push_back({{"name", "Memory"}, {"variablesReference", container(areas)}, {"expensive", false}});
    return {{"scopes", out}};
}

tdapsession::json tdapsession::variables(const json& a) {
    tdebuggercore& c = core();
    needstopped("variables");
    const int ref = int(argnumber(a, "variablesReference", 0));
    if (ref <= 0 || size_t(ref) > containers.size())
        throw tdaperror("no variables " + std::to_string(ref) + " at this stop");
    const tcontainer box = containers[size_t(ref - 1)];
    json out = json::array();
    const auto add = [&](const std::string& name, const tcvalue& v) {
        json j = {{"name", name},
                  {"value", valuetext(c, m->core->debuginfo, v)},
                  {"type", v.type.text()},
                  {"variablesReference", 0}};
        if (v.place == tcvalue::memory) {
            j["memoryReference"] = hex4(v.address);
            j["yubSize"] = std::max<uint32_t>(1, v.type.size);
        }
        if (!children(c, m->core->debuginfo, v, name).empty()) {
            tcontainer k;
            k.v = v;
            k.name = name;
            j["variablesReference"] = container(k);
            if (v.type.kind == tctype::array) j["indexedVariables"] = v.type.count;
        }
        out.push_back(j);
    };
    switch (box.kind) {
        case tcontainer::locals: {
            uint16_t base = 0, at = 0;
            int bank = -1;
            const bool hasbase = framebase(box.frame, base, at, bank);
            for (const tcvariable* v : m->core->debuginfo.localsat(bank, at))
                add(v->name, locate(*v, base, hasbase));
            break;
        }
        case tcontainer::globals:
            for (const tcvariable* v : m->core->debuginfo.globals()) add(v->name, locate(*v, 0, false));
            break;
        case tcontainer::registers: {
            cpustate r = c.gb.cpu;
            packflags(r);
            const std::pair<const char*, uint32_t> regs[] = {{"A", r.A},
                                                             {"F", r.F},
                                                             {"B", r.B},
                                                             {"C", r.C},
                                                             {"D", r.D},
                                                             {"E", r.E},
                                                             {"H", uint32_t(r.HL >> 8)},
                                                             {"L", uint32_t(r.HL & 0xFF)},
                                                             {"AF", r.AF()},
                                                             {"BC", r.BC()},
                                                             {"DE", r.DE()},
                                                             {"HL", r.HL},
                                                             {"SP", r.SP},
                                                             {"PC", pc()}};
            for (const auto& [name, value] : regs) {
                char b[16];
                std::snprintf(b, sizeof b, std::strlen(name) == 1 ? "0x%02X" : "0x%04X", value);
                out.push_back({{"name", name}, {"value", b}, {"variablesReference", 0}});
            }
            const std::pair<const char*, int> flags[] = {
                {"Z", r.fz}, {"N", r.fn}, {"H flag", r.fh}, {"C flag", r.fc}, {"IME", r.IME}};
            for (const auto& [name, value] : flags)
                out.push_back({{"name", name}, {"value", std::to_string(value)}, {"variablesReference", 0}});
            break;
        }
        case tcontainer::io:
            for (int i = 0; i < 0x80; ++i) {
                const std::string_view name = ioregname(uint8_t(i));
                if (name.empty()) continue;
                char b[8];
                std::snprintf(b, sizeof b, "0x%02X", c.debugread(-1, uint16_t(0xFF00 + i), true));
                out.push_back({{"name", std::string(name)},
                               {"value", b},
                               {"variablesReference", 0},
                               {"memoryReference", hex4(0xFF00 + uint32_t(i))}});
            }
            {
                char b[8];
                std::snprintf(b, sizeof b, "0x%02X", c.debugread(-1, 0xFFFF, true));
                out.push_back(
                    {{"name", "IE"}, {"value", b}, {"variablesReference", 0}, {"memoryReference", "0xFFFF"}});
            }
            break;
        case tcontainer::memory: {
            // The areas of the address space as the bank registers map them now, for the memory view.
            const std::pair<const char*, uint16_t> areas[] = {
                {"ROM0", 0x0000},  {"ROMX", 0x4000}, {"VRAM", 0x8000}, {"SRAM", 0xA000}, {"WRAM0", 0xC000},
                {"WRAMX", 0xD000}, {"OAM", 0xFE00},  {"I/O", 0xFF00},  {"HRAM", 0xFF80}};
            for (const auto& [name, start] : areas) {
                const int bank = c.bankof(start);
                std::string value = hex4(start);
                if (bank >= 0 && start >= 0x4000 && start < 0xFE00 && start != 0xC000)
                    value += " bank " + std::to_string(bank);
                out.push_back({{"name", name},
                               {"value", value},
                               {"variablesReference", 0},
                               {"memoryReference", hex4(start)}});
            }
            break;
        }
        case tcontainer::value:
            for (const auto& [name, v] : children(c, m->core->debuginfo, box.v, box.name)) add(name, v);
            break;
    }
    return {{"variables", out}};
}

tdapsession::json tdapsession::evaluate(const json& a) {
    tdebuggercore& c = core();
    needstopped("evaluate");
    const std::string text = a.value("expression", "");
    const int frame = int(argnumber(a, "frameId", 1)) - 1;
    // A C name with members and elements: "player.x", "scores[3]", "current->speed".
    {
        size_t i = 0;
        const auto ident = [&] {
            const size_t from = i;
            while (i < text.size() && (std::isalnum(uint8_t(text[i])) || text[i] == '_')) ++i;
            return text.substr(from, i - from);
        };
        const std::string first = ident();
        uint16_t base = 0, at = 0;
        int bank = -1;
        const bool hasbase = framebase(std::max(0, frame), base, at, bank);
        const tcvariable* var = first.empty() ? nullptr : m->core->debuginfo.findvariable(first, bank, at);
        if (var) {
            tcvalue v = locate(*var, base, hasbase);
            bool ok = true;
            while (ok && i < text.size()) {
                std::string member;
                if (text[i] == '.' || text.compare(i, 2, "->") == 0) {
                    const bool arrow = text[i] == '-';
                    i += arrow ? 2 : 1;
                    member = ident();
                    if (arrow) {
                        const auto kids = children(c, m->core->debuginfo, v, "");
                        ok = v.type.kind == tctype::pointer && kids.size() == 1;
                        if (ok) v = kids[0].second;
                    }
                    bool found = false;
                    for (const auto& [n, k] : children(c, m->core->debuginfo, v, ""))
                        if (ok && v.type.kind == tctype::structure && n == member) v = k, found = true;
                    ok = ok && found;
                } else if (text[i] == '[') {
                    const size_t close = text.find(']', i);
                    ok = close != std::string::npos && v.type.kind == tctype::array;
                    if (ok) {
                        const auto kids = children(c, m->core->debuginfo, v, "");
                        const int64_t index = readnumber(text.substr(i + 1, close - i - 1));
                        ok = index >= 0 && size_t(index) < kids.size();
                        if (ok) v = kids[size_t(index)].second;
                        i = close + 1;
                    }
                } else {
                    ok = false;
                }
            }
            if (ok) {
                json r = {{"result", valuetext(c, m->core->debuginfo, v)},
                          {"type", v.type.text()},
                          {"variablesReference", 0}};
                if (!children(c, m->core->debuginfo, v, text).empty()) {
                    tcontainer k;
                    k.v = v;
                    k.name = text;
                    r["variablesReference"] = container(k);
                }
                if (v.place == tcvalue::memory) r["memoryReference"] = hex4(v.address);
                return r;
            }
        }
    }
    // Otherwise the debugger's own expressions: registers, "(C000)", symbols, "HL+1".
    try {
        return {{"result", yub::evaluate(text, c.context())}, {"variablesReference", 0}};
    } catch (const std::exception& e) {
        throw tdaperror(std::string("cannot evaluate '") + text + "': " + e.what());
    }
}

tdapsession::json tdapsession::setvariable(const json& a) {
    tdebuggercore& c = core();
    needstopped("setVariable");
    const int ref = int(argnumber(a, "variablesReference", 0));
    const std::string name = a.value("name", "");
    const int64_t value = readnumber(a.value("value", ""));
    if (ref <= 0 || size_t(ref) > containers.size())
        throw tdaperror("no variables " + std::to_string(ref) + " at this stop");
    const tcontainer box = containers[size_t(ref - 1)];
    if (box.kind == tcontainer::registers) {
        cpustate& r = c.gb.cpu;
        const uint8_t b = uint8_t(value);
        if (name.size() == 1 && std::string_view("ABCDEHL").find(name[0]) != std::string_view::npos)
            setregbyte(r, std::string(1, char(std::tolower(uint8_t(name[0])))), b);
        else if (name == "BC")
            r.B = uint8_t(value >> 8), r.C = b;
        else if (name == "DE")
            r.D = uint8_t(value >> 8), r.E = b;
        else if (name == "HL")
            r.HL = uint16_t(value);
        else if (name == "SP")
            r.SP = uint16_t(value);
        else if (name == "PC")
            m->edit->setpc(uint16_t(value), -1);
        else
            throw tdaperror("register " + name + " cannot be set here");
        return {{"value", a.value("value", "")}};
    }
    // A C variable: find it among the container's variables as shown.
    json shown = variables({{"variablesReference", ref}});
    uint16_t base = 0, at = 0;
    int bank = -1;
    const bool hasbase = framebase(box.kind == tcontainer::locals ? box.frame : 0, base, at, bank);
    for (const json& v : shown["variables"]) {
        if (v["name"] != name) continue;
        tcvalue target;
        const tcvariable* var =
            box.kind == tcontainer::value ? nullptr : m->core->debuginfo.findvariable(name, bank, at);
        if (var && var->place == tcvariable::registers) {
            for (size_t i = 0; i < var->regs.size(); ++i)
                setregbyte(c.gb.cpu, var->regs[i], uint8_t(value >> (8 * i)));
            return {{"value", std::to_string(value)}};
        }
        if (!v.contains("memoryReference")) throw tdaperror(name + " has no place in memory");
        const uint16_t address = uint16_t(memoryreference(v["memoryReference"])->second);
        const int size = v.value("yubSize", 1);
        if (size > 8) throw tdaperror(name + " is not a number");
        for (int i = 0; i < size; ++i) m->edit->debugwrite(uint16_t(address + i), uint8_t(value >> (8 * i)));
        (void)hasbase;
        json again = variables({{"variablesReference", ref}});
        for (const json& w : again["variables"])
            if (w["name"] == name) return {{"value", w["value"]}};
    }
    throw tdaperror("no variable '" + name + "' here");
}

tdapsession::json tdapsession::readmemory(const json& a) {
    tdebuggercore& c = core();
    const auto ref = memoryreference(a.value("memoryReference", ""));
    if (!ref) throw tdaperror("unreadable memory reference");
    const int64_t start = int64_t(ref->second) + argnumber(a, "offset", 0);
    const int64_t count = std::min<int64_t>(argnumber(a, "count", 0), 0x10000);
    std::vector<uint8_t> bytes;
    int64_t unreadable = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = start + i;
        if (at < 0 || at > 0xFFFF) {
            ++unreadable;
            continue;
        }
        bytes.push_back(c.debugread(ref->first, uint16_t(at), true));
    }
    return {{"address", hex4(uint32_t(std::clamp<int64_t>(start, 0, 0xFFFF)))},
            {"data", base64(bytes)},
            {"unreadableBytes", unreadable}};
}

tdapsession::json tdapsession::writememory(const json& a) {
    core();
    const auto ref = memoryreference(a.value("memoryReference", ""));
    if (!ref) throw tdaperror("unreadable memory reference");
    const int64_t start = int64_t(ref->second) + argnumber(a, "offset", 0);
    const auto bytes = unbase64(a.value("data", ""));
    int64_t written = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int64_t at = start + int64_t(i);
        if (at < 0 || at > 0xFFFF) break;
        m->edit->debugwrite(uint32_t(at), bytes[i]);
        ++written;
    }
    return {{"bytesWritten", written}};
}

tdapsession::json tdapsession::disassemble(const json& a) {
    tdebuggercore& c = core();
    const auto ref = memoryreference(a.value("memoryReference", ""));
    if (!ref) throw tdaperror("unreadable memory reference");
    const int64_t address = std::clamp<int64_t>(int64_t(ref->second) + argnumber(a, "offset", 0), 0, 0xFFFF);
    const int count = int(std::clamp<int64_t>(argnumber(a, "instructionCount", 0), 0, 4096));
    const tdisasmtables tables;
    tlisting listing(c.view, tables, &c.symbols);
    listing.state.filemode = true;
    listing.state.showsymbols = false;
    listing.buildlines();
    const int first = listing.lineof(uint16_t(address)) + int(argnumber(a, "instructionOffset", 0));
    json out = json::array();
    for (int i = 0; i < count; ++i) {
        const int l = first + i;
        if (l < 0 || l >= listing.linecount()) {
            out.push_back({{"address", hex4(l < 0 ? 0 : 0xFFFF)},
                           {"instruction", "??"},
                           {"presentationHint", "invalid"}});
            continue;
        }
        const tline& line = listing.line(l);
        json ins = {{"address", hex4(line.address)}, {"instruction", listing.linetext(l)}};
        std::string bytes;
        for (int b = 0; b < line.length && b < 8; ++b) {
            char h[4];
            std::snprintf(h, sizeof h, "%02X", c.debugread(-1, uint16_t(line.address + b), true));
            if (b) bytes += ' ';
            bytes += h;
        }
        ins["instructionBytes"] = bytes;
        const int bank = c.bankof(line.address);
        if (const std::string_view s = c.symbols.symbolat(bank, line.address); !s.empty())
            ins["symbol"] = std::string(s);
        else if (const tcfunction* f = c.debuginfo.functionat(bank, line.address);
                 f && f->start == line.address)
            ins["symbol"] = f->name;
        else if (const tsection* sec = c.debuginfo.sectionat(bank, line.address);
                 sec && sec->start == line.address)
            ins["symbol"] = "[" + sec->name + "]";
        if (const auto pos = m->core->debuginfo.lineat(bank, line.address)) {
            ins["location"] = sourceof(*pos);
            ins["line"] = pos->line;
        }
        out.push_back(ins);
    }
    return {{"instructions", out}};
}

tdapsession::json tdapsession::loadedsources() {
    core();
    json out = json::array();
    for (const tsourcepos& f : m->core->debuginfo.files()) out.push_back(sourceof(f));
    return {{"sources", out}};
}

} // namespace yub
