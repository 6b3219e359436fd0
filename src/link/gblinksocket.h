// The link cable over one TCP connection: two running copies exchange the serial port's bytes,
// keep their emulated clocks in a conservative lock step, tell each other whether they run, and
// carry the second player's buttons and the start time of a linked movie.
//
// The lock step: while both sides are linked and run, a side that has reached the last time it
// knows of its peer sends its own time and waits for the peer's next message. A master's transfer
// start carries its time, so the slave shifts in each bit at the master's bit time.
#pragma once
#include "link/gblinkbase.h"
#include "link/linkmessage.h"
#include "link/linktransport.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace yub {

// Seconds as a notice says them: "10", "2.5".
std::string linkseconds(long double seconds);

// What the link needs of the program around it.
class tlinkhost {
  public:
    virtual ~tlinkhost() = default;
    // A failure the user must see, in a box with the caption.
    virtual void linkerror(const std::string& text, const std::string& caption) = 0;
    // The status text may have changed: the caption shows it.
    virtual void linkstatuschanged() {}
    // Something the user should hear of in passing (the caption's message): a peer that came or
    // left, and why a link was closed. Nothing the peer sends opens a box: a box would stop the
    // game at the will of whoever reaches the port.
    virtual void linknotice(const std::string& text) { (void)text; }
    // A linked movie starts at this time of counterseconds (seconds).
    virtual void linkmoviestart(long double start) { (void)start; }
    // Seconds of wall time for the wait's time-out, and the shared counter for linked movies.
    virtual long double linkwallclock();
    virtual long double linkcounter();
    // Called about every 20 ms while a wait holds the emulation: the window repaints and takes
    // commands (pause, disconnect, quit). True when the wait should give up at once (quitting).
    virtual bool linkwaiting() { return false; }
};

class tgblinksocket : public tgblinkbase, private tlinkevents {
  public:
    tgblinksocket(tlinktransport& transport, tlinkhost& host);
    ~tgblinksocket() override;
    tgblinksocket(const tgblinksocket&) = delete;
    tgblinksocket& operator=(const tgblinksocket&) = delete;

    // The machine whose clock, joypad and serial timing the link uses (null: none).
    void attachmachine(tlinkmachine* machine);
    // The local time in machine units; attachmachine sets it to the machine's clock.
    std::function<uint32_t()> localclock;

    // --- tgblinkbase ---
    void statustext(std::string& out) override;
    bool nocatchup() override { return linkedandrunning(); }
    void setdoublespeed(bool on) override { (void)on; }
    void setrunning(bool on) override;
    void setpaused(bool on) override;
    bool connected() override { return linked && handshakedone; }
    // The peer sent its version and then a status.
    bool handshakecomplete() const { return linked && handshakedone && peerstatusknown; }
    int32_t pollinterval() override;
    void poll() override;
    void sendjoypad(int player, int button, bool pressed) override;
    void serialstart(uint8_t data, bool internal, bool fast) override;
    void serialstop() override;
    bool externalclocktick() override;
    int shiftbit() override;
    void rearm() override;
    void resetlink() override;

    // --- commands of the menu and the command line ---
    // An empty address reuses the last one. autolisten: listen again after the peer left.
    void listen(const std::string& address, bool autolisten);
    // autoconnect: connect again after a failure or a disconnection.
    void connect(const std::string& address, bool autoconnect);
    void disconnect();
    void cancellisten();
    // Delivers the network events that are ready (the driver calls it with its message processing).
    void pump();

    // --- settings ---
    bool remotejoy = true;           // "RemoteJoy": the peer's second player plays our first pad
    bool autolistensetting = true;   // "LinkAutoListen", told to the peer in the status
    bool linkedmovie = false;        // both copies record or play a movie in step
    long double timeoutseconds = 10; // a wait that hears nothing this long closes the link
    // A peer that said it is paused may hold a wait this long without a word; 0: for ever (the user
    // can disconnect or quit). Programs without a user set a limit.
    long double pausedsilence = 0;
    long double moviestartwindow = 10; // a movie start further than this from now is refused

    // --- state, read by the window, the caption and tests ---
    bool linked = false, handshakedone = false, accepted = false;
    // The peer's first status arrived: it has finished the handshake.
    bool peerstatusknown = false;
    bool peerrunning = false, peerpaused = false, peerautolistens = false;
    // The other end of the connection, kept after it closed for the notice of why.
    std::string peeraddress;
    // The last notice, for the link window: who came, who left and why.
    std::string lastevent;
    // The peer's buttons applied to our first pad ("RemoteJoy"): those held now, and how many
    // presses so far on this link.
    uint8_t remotebuttons = 0;
    uint64_t remotepresses = 0;
    bool running = false, localpaused = false;
    bool autolisten = false, autoconnect = false, connectfailed = false;
    std::string listenaddress, connectaddress, lasterror;
    uint16_t boundport = 0; // the port listenaddress got, kept for listening again
    // Transfer bookkeeping.
    uint8_t sbvalue = 0, inshift = 0xFF, inbyte = 0, inflags = 0;
    int bitsshifted = 0;
    bool clockedbypeer = false, replyreceived = false, internalclock = false, transferarmed = false;
    uint8_t transferstate = 0;
    bool transferpending = false, releaseonsync = false, stopprocessing = false, peerdatareceived = false;
    // Clocks, 31-bit. Each value that may be unset carries a flag instead of a reserved value.
    uint32_t peertime = 0, clockoffset = 0, deferredreply = 0, nextidlesync = 0;
    bool peertimeset = false, offsetknown = false, replydeferred = false;
    uint32_t bitperiod = 256;
    int sync106count = 0;
    // Both sides run linked (the lock step is on). From the moment they do, the two clocks are
    // matched by the first sync each side sends then: ours says our time at that moment (bothsince),
    // the peer's first one says its time at the same moment.
    bool bothrunning = false, peerstartpending = false;
    uint32_t bothsince = 0;
    // Counts for the statistics line and tests.
    uint64_t messagessent = 0, messagesreceived = 0, syncssent = 0, waits = 0, timeouts = 0;
    long double waitseconds = 0; // wall time spent in waits
    // Seconds from a sync to the peer's answer, averaged over the recent ones.
    long double roundtrip = 0;

    // The receive buffer holds at most this many bytes: more means a peer that does not follow the
    // lock step, and the link is closed as for invalid data.
    static constexpr size_t receivelimit = 65536;
    size_t buffered() const { return receivebuffer.size() - readpos; }

  private:
    // tlinkevents
    void netaccepted() override;
    void netconnected(int error, const std::string& text) override;
    void netdata(const uint8_t* data, size_t size) override;
    void netclosed() override;
    void nettimer() override;

    bool linkedandrunning() const { return linked && handshakedone && peerrunning && running; }
    uint32_t localtime() const;
    uint32_t peerestimate() const { return linkadd(localtime(), clockoffset); }
    void send(const tlinkmessage& m);
    void countmessage(uint8_t command);
    void sendstatus();
    void startlink();
    // Closes the connection as the peer's leaving would: reconnects or listens again as asked.
    void closeconnection();
    void afterclose();
    // Listens on listenaddress; a failure is shown and ends listening again.
    void openlistener();
    void notice(const std::string& text);
    // Closes the connection for what the peer did, with a notice that names the peer and the
    // reason. reconnect: a connecting side tries again as it would after any failure.
    void giveup(const std::string& why, bool reconnect);
    void invaliddata();
    void takejoypad(const tlinkmessage& m);
    void releaseremotebuttons();
    void processbuffer();
    bool handle(const tlinkmessage& m); // false when the link was closed
    void takeversion(const tlinkmessage& m);
    void taketransferstart(const tlinkmessage& m);
    void takestatus(const tlinkmessage& m);
    void takemoviestart(const tlinkmessage& m);
    void replytopeer();
    void wait(int mode);
    void forgettransfer();
    void timingchanged();
    void statuschanged();
    // Notices when both sides start or stop running linked.
    void checkbothrunning();
    void takepeerstart(const tlinkmessage& m);

    tlinktransport& transport;
    tlinkhost& host;
    tlinkmachine* machine = nullptr;
    std::vector<uint8_t> receivebuffer;
    size_t readpos = 0;
    std::string shownstatus;
    bool inwait = false;
    long double lastheard = 0; // wall time of the last bytes from the peer
};

} // namespace yub
