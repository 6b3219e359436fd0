// The driver's link cable: the socket object over the TCP transport, and what the link asks of the
// driver (boxes, the caption, the clocks, the window during a wait).
#pragma once
#include "link/gblinksocket.h"
#include "link/linktransport.h"
#include <memory>

namespace yub {

class tmainloop;

class tlinkcable : private tlinkhost {
  public:
    // transport: null for the TCP one.
    explicit tlinkcable(tmainloop& loop, std::unique_ptr<tlinktransport> transport = nullptr);
    ~tlinkcable() override;
    tgblinksocket& socket() { return *link; }
    tlinktransport& transport() { return *net; }

  private:
    void linkerror(const std::string& text, const std::string& caption) override;
    void linknotice(const std::string& text) override;
    void linkstatuschanged() override;
    void linkmoviestart(long double start) override;
    long double linkwallclock() override;
    long double linkcounter() override;
    bool linkwaiting() override;

    tmainloop& loop;
    std::unique_ptr<tlinktransport> net;
    std::unique_ptr<tgblinksocket> link;
};

} // namespace yub
