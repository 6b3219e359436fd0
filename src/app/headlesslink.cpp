#include "app/headlesslink.h"
#include "core/gb.h"
#include "settings/settingsrecord.h"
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

void theadlesslink::linknotice(const std::string& text) {
    std::fprintf(stderr, "yub-headless: link: %s\n", text.c_str());
}

std::string theadlesslink::start(const std::string& listen, const std::string& connect, double seconds) {
    if (!listen.empty()) {
        // Until a peer runs, the port stays open: a stranger that connects and leaves, sends
        // nothing or sends garbage is dropped and the next one is heard.
        link.listen(listen, true);
        if (!net.listening()) return "--listen: cannot listen on " + listen;
        std::printf("listening: %u\n", unsigned(net.listenport()));
        std::fflush(stdout);
    } else {
        // A peer that is not listening yet is tried again every half second.
        link.connect(connect, true);
        if (seconds <= 0) seconds = 10;
    }
    link.setrunning(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!(link.handshakecomplete() && link.peerrunning)) {
        if (seconds > 0 && std::chrono::steady_clock::now() >= until)
            return "no link peer ran within " + linkseconds(seconds) + " s";
        if (!listen.empty() && !link.linked && !net.listening()) {
            // A stranger's status can say it does not listen again, which ends ours: listen anyway.
            link.listen({}, true);
            if (!net.listening()) return "--listen: cannot listen again on " + listen;
        }
        if (listen.empty() && !link.autoconnect && !link.linked && !net.hasconnection())
            return "the link failed before the run";
        net.waitevents(10);
    }
    // From here a peer that leaves ends the link for the rest of the run, which goes on unplugged.
    link.autolisten = false;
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
