#include "driver/linkcable.h"
#include "driver/mainloop.h"
#include "net/nettransport.h"

namespace yub {

tlinkcable::tlinkcable(tmainloop& l, std::unique_ptr<tlinktransport> t)
    : loop(l), net(t ? std::move(t) : std::make_unique<tnettransport>()),
      link(std::make_unique<tgblinksocket>(*net, static_cast<tlinkhost&>(*this))) {
    link->attachmachine(&loop.machine());
}

tlinkcable::~tlinkcable() {
    loop.machine().attachlink(nullptr);
    link.reset();
}

void tlinkcable::linkerror(const std::string& text, const std::string& caption) {
    loop.windowmessagebox(text, caption);
}

void tlinkcable::linknotice(const std::string& text) { loop.showmessage(text); }

void tlinkcable::linkstatuschanged() { loop.updatecaption(); }

void tlinkcable::linkmoviestart(long double start) { loop.demostart = start; }

long double tlinkcable::linkwallclock() { return loop.clock().now(); }

long double tlinkcable::linkcounter() { return loop.clock().counter(); }

bool tlinkcable::linkwaiting() {
    // The window repaints and takes commands while the peer keeps us waiting: pause, disconnect
    // and quit work as at any other time.
    loop.processmessages();
    return loop.stoprequested;
}

} // namespace yub
