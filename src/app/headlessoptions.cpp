#include "app/headlessoptions.h"
#include "cheats/cheatcodes.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace yub {

const char* const headlessusage =
    "usage: yub-headless ROM [--model auto|dmg|cgb|sgb] [--frames N] [--until-breakpoint]\n"
    "                        [--serial] [--regs] [--peek ADDR:LEN]... [--screenshot FILE.png|FILE.bmp]\n"
    "                        [--bench] [--no-draw] [--hash] [--setting KEY=VALUE]... [--bootrom FILE]\n"
    "                        [--patch FILE]\n"
    "                        [--wav FILE] [--dump-sram FILE] [--battery]\n"
    "                        [--load-state FILE] [--save-state FILE]\n"
    "                        [--break ADDR[,CONDITION]]... [--watch RANGE:r|w|rw[=VALUE]]...\n"
    "                        [--checks all|NAME,...] [--sym FILE] [--script FILE] [--fail-on-stop]\n"
    "                        [--watch-expr EXPR]... [--stop-backtrace]\n"
    "                        [--trace FILE [--trace-range A-B] [--trace-from ADDR]]\n"
    "                        [--cheat CODE]... [--listen [ADDRESS:]PORT | --connect HOST:PORT]\n"
    "                        [--link-timeout SECONDS] [--history] [--rewind M] [--dap PORT]\n"
    "  --hash     print a digest of every frame's picture and the machine clock at the end\n"
    "             (\"hash: frames=... clock=...\"), to compare two runs\n"
    "  --battery  load the battery file beside the ROM and save it at the end, as the desktop\n"
    "             program does (exit status 1 when the save fails)\n"
    "  --patch    an IPS, UPS or BPS patch applied to the ROM as it loads (without it, one beside\n"
    "             the ROM with its name is applied); with --battery the battery file is named after it\n"
    "  --load-state FILE  start from a save state of this ROM\n"
    "  --save-state FILE  write a save state after the last frame (exit status 1 when that fails)\n"
    "  --checks   exception checks: echo, sram, vram, mbc, wram, haltbug, lcd, oamdma, ldbb, inc16\n"
    "  --script   commands at each stop: continue, step, next, finish, regs, eval EXPR,\n"
    "             read ADDR LEN, disasm ADDR N, backtrace, watches, quit; back (one instruction\n"
    "             back), runback (back to the last stop of a breakpoint or check), backframe\n"
    "             (back to the start of the frame)\n"
    "  --history  keep the history of the run, as the desktop program does while playing\n"
    "  --rewind M  after the last frame go back M frames: what is printed and written then\n"
    "             shows the machine that ran N-M frames (exit status 1 when the history does\n"
    "             not reach so far; \"Rewind\", \"RewindInterval\", \"RewindBudget\" settings)\n"
    "  --fail-on-stop  any debugger stop ends the run with exit status 1 (after the script's\n"
    "             commands for it)\n"
    "  --watch-expr  printed at each stop as \"watch: EXPR = VALUE\": a symbol or address (its\n"
    "             byte), ADDR:w (word), ADDR[N] or A-B (bytes), or an expression; \",d\" decimal,\n"
    "             \",s\" signed, \",a\" ASCII\n"
    "  --stop-backtrace  follow the call stack and print it (\"backtrace: ...\") after each stop\n"
    "  --trace    log every instruction run to FILE; --trace-range only those in A-B,\n"
    "             --trace-from starting when execution reaches ADDR (an address or a symbol)\n"
    "  --cheat    a Game Genie (ABC-DEF[-GHI]) or GameShark (8 digits) code, on from the start\n"
    "  --listen [ADDRESS:]PORT  link cable: wait for a peer on PORT (0: a free port, printed as\n"
    "             \"listening: PORT\"), then run in step with it. Without ADDRESS every address of\n"
    "             this computer takes peers; localhost: only programs on this computer; or one\n"
    "             address of this computer (\"[IPV6]:PORT\"). Peers that leave or do not finish\n"
    "             the handshake are dropped and the next one is heard; each is named on stderr\n"
    "  --connect HOST:PORT  link cable: connect to a peer (\"[IPV6]:PORT\" for IPv6 addresses)\n"
    "  --link-timeout SECONDS  give up (exit status 2) when no peer runs linked within SECONDS;\n"
    "             without it --listen waits for ever and --connect gives up after 10 s\n"
    "  --dap PORT  serve one debug adapter protocol client (an editor) on 127.0.0.1:PORT (0: a\n"
    "             free port, printed as \"dap: listening on PORT\"); it attaches to ROM or launches one\n";

namespace {

unsigned long parsenumber(const std::string& text, int base, unsigned long max, const std::string& what) {
    if (text.empty()) throw std::invalid_argument(what + ": a number is missing");
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, base);
    if (errno || *end || text[0] == '-' || v > max)
        throw std::invalid_argument(what + ": bad number '" + text + "'");
    return v;
}

} // namespace

theadlessoptions parseheadlessoptions(int argc, const char* const* argv) {
    theadlessoptions o;
    auto value = [&](int& i, const std::string& name) -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--model") {
            o.model = value(i, a);
            if (o.model != "auto" && o.model != "dmg" && o.model != "cgb" && o.model != "sgb")
                throw std::invalid_argument("--model must be auto, dmg, cgb or sgb");
        } else if (a == "--frames")
            o.frames = long(parsenumber(value(i, a), 10, 100000000, a));
        else if (a == "--rewind")
            o.rewind = long(parsenumber(value(i, a), 10, 100000000, a));
        else if (a == "--history")
            o.history = true;
        else if (a == "--until-breakpoint")
            o.untilbreakpoint = true;
        else if (a == "--serial")
            o.serial = true;
        else if (a == "--regs")
            o.regs = true;
        else if (a == "--bench")
            o.bench = true;
        else if (a == "--no-draw")
            o.nodraw = true;
        else if (a == "--hash")
            o.hash = true;
        else if (a == "--battery")
            o.battery = true;
        else if (a == "--cheat") {
            const std::string typed = value(i, a);
            const std::string code = normalisecode(typed);
            if (code.empty() || !decodecode(code))
                throw std::invalid_argument("--cheat: not a Game Genie or GameShark code: " + typed);
            o.cheats.push_back(code);
        } else if (a == "--peek") {
            const std::string v = value(i, a);
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                throw std::invalid_argument("--peek needs ADDR:LEN in hexadecimal");
            const auto address = parsenumber(v.substr(0, colon), 16, 0xFFFF, a);
            const auto length = parsenumber(v.substr(colon + 1), 16, 0x10000 - address, a);
            o.peeks.emplace_back(uint16_t(address), uint32_t(length));
        } else if (a == "--screenshot")
            o.screenshot = value(i, a);
        else if (a == "--wav")
            o.wav = value(i, a);
        else if (a == "--dump-sram")
            o.dumpsram = value(i, a);
        else if (a == "--load-state")
            o.loadstate = value(i, a);
        else if (a == "--save-state")
            o.savestate = value(i, a);
        else if (a == "--setting") {
            const std::string v = value(i, a);
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) throw std::invalid_argument("--setting needs KEY=VALUE");
            o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--bootrom")
            o.bootrom = value(i, a);
        else if (a == "--patch")
            o.patch = value(i, a);
        else if (a == "--break")
            o.breaks.push_back(value(i, a));
        else if (a == "--watch")
            o.watches.push_back(value(i, a));
        else if (a == "--checks") {
            const std::string v = value(i, a);
            for (size_t start = 0; start <= v.size();) {
                const size_t comma = std::min(v.find(',', start), v.size());
                if (comma == start)
                    throw std::invalid_argument("--checks needs all or names separated by commas");
                o.checks.push_back(v.substr(start, comma - start));
                start = comma + 1;
            }
        } else if (a == "--sym")
            o.sym = value(i, a);
        else if (a == "--script")
            o.script = value(i, a);
        else if (a == "--fail-on-stop")
            o.failonstop = true;
        else if (a == "--watch-expr")
            o.watchexprs.push_back(value(i, a));
        else if (a == "--stop-backtrace")
            o.stopbacktrace = true;
        else if (a == "--trace")
            o.trace = value(i, a);
        else if (a == "--trace-range")
            o.tracerange = value(i, a);
        else if (a == "--trace-from")
            o.tracefrom = value(i, a);
        else if (a == "--listen")
            o.listen = value(i, a);
        else if (a == "--dap")
            o.dap = int(parsenumber(value(i, a), 10, 65535, a));
        else if (a == "--connect")
            o.connect = value(i, a);
        else if (a == "--link-timeout") {
            const std::string v = value(i, a);
            char* end = nullptr;
            o.linktimeout = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.linktimeout > 0 && o.linktimeout <= 1e6))
                throw std::invalid_argument(
                    "--link-timeout: seconds above 0 and up to 1000000 are needed, not '" + v + "'");
        } else if (!a.empty() && a[0] == '-')
            throw std::invalid_argument("unknown option " + a);
        else if (o.rom.empty())
            o.rom = a;
        else
            throw std::invalid_argument("more than one ROM given: " + a);
    }
    if (!o.help && o.rom.empty() && o.dap < 0) throw std::invalid_argument("no ROM given");
    if (o.trace.empty() && (!o.tracerange.empty() || !o.tracefrom.empty()))
        throw std::invalid_argument("--trace-range and --trace-from need --trace FILE");
    if (!o.listen.empty() && !o.connect.empty())
        throw std::invalid_argument("--listen and --connect cannot be given together");
    if (o.rewind > o.frames) throw std::invalid_argument("--rewind: more frames than --frames runs");
    if (o.rewind && (!o.listen.empty() || !o.connect.empty()))
        throw std::invalid_argument("--rewind: linked play cannot rewind");
    return o;
}

} // namespace yub
