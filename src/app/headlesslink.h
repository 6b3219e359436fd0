// yub-headless's link cable: listens or connects as --listen and --connect ask, waits for the peer
// to run, and keeps the two runs in step until the last frame.
#pragma once
#include "link/gblinksocket.h"
#include "net/nettransport.h"
#include <string>

namespace yub {

class tgb;
struct tsettings;

class theadlesslink : private tlinkhost {
  public:
    theadlesslink(tgb& gb, const tsettings& settings);
    ~theadlesslink() override;
    // Starts listening on [ADDRESS:]PORT ("listening: PORT" on standard output) or connecting,
    // then waits for a peer that completes the handshake and runs: up to seconds, or when seconds
    // is 0 without a limit while listening and 10 s while connecting. Empty when linked, else why
    // not.
    std::string start(const std::string& listen, const std::string& connect, double seconds);
    // After each frame: network events that arrived outside the waits.
    void frame() { link.pump(); }
    // The run is over: the peer is told and the link closed. Prints the counts.
    void finish(long frames);

  private:
    void linkerror(const std::string& text, const std::string& caption) override;
    void linknotice(const std::string& text) override;

    tgb& gb;
    tnettransport net;
    tgblinksocket link;
};

} // namespace yub
