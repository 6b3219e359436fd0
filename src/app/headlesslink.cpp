#include "app/headlesslink.h"
#include "core/gb.h"
#include "state/settingsrecord.h"
#include <chrono>
#include <cstdio>

namespace yub {

theadlesslink::theadlesslink(tgb& g, const tsettings& s) : gb(g), link(net, *this) {
    link.remotejoy = s.RemoteJoy;
    link.autolistensetting = s.LinkAutoListen;
    link.attachmachine(&gb);
    // Nobody is there to disconnect by hand: a peer that says it is paused and then stays silent
    // for a minute is given up as a silent one is.
    link.pausedsilence = 60;
}

theadlesslink::~theadlesslink() { gb.attachlink(nullptr); }

void theadlesslink::linkerror(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "yub-headless: link: %s: %s\n", caption.c_str(), text.c_str());
}

std::string theadlesslink::start(const std::string& listen, const std::string& connect, double seconds) {
    if (!listen.empty()) {
        link.listen(listen, false);
        if (!net.listening()) return "--listen: cannot listen on " + listen;
        std::printf("listening: %u\n", unsigned(net.listenport()));
        std::fflush(stdout);
    } else {
        // A peer that is not listening yet is tried again every half second.
        link.connect(connect, true);
    }
    link.setrunning(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!(link.connected() && link.peerrunning)) {
        if (std::chrono::steady_clock::now() >= until)
            return "no link peer ran within " + std::to_string(int(seconds)) + " s";
        if (!link.autoconnect && !link.linked && !net.listening() && !net.hasconnection())
            return "the link failed before the run";
        net.waitevents(10);
    }
    return {};
}

void theadlesslink::finish(long frames) {
    link.setrunning(false);
    std::string status;
    link.statustext(status);
    std::printf("link: %s; %llu messages sent, %llu received; %llu syncs, %llu waits, %.3f s waiting, "
                "%llu timeouts; %.1f waits per frame\n",
                status.empty() ? "closed" : status.c_str(), (unsigned long long)link.messagessent,
                (unsigned long long)link.messagesreceived, (unsigned long long)link.syncssent,
                (unsigned long long)link.waits, double(link.waitseconds), (unsigned long long)link.timeouts,
                frames ? double(link.waits) / double(frames) : 0.0);
    link.disconnect();
}

} // namespace yub
