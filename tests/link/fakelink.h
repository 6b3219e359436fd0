// A link cable over a fake transport: the test hands it the peer's bytes, reads back what it sent,
// and plays the network's events (accept, connect, close, timer) and the wall clock by hand.
#pragma once
#include "link/gblinksocket.h"
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace linktest {

using yub::tlinkmessage;

struct faketransport : yub::tlinktransport {
    std::vector<uint8_t> sent;
    bool listener = false, connection = false, timer = false, nodelay = false;
    int timerms = 0, connects = 0, listens = 0;
    std::string listenhost, listenedport, connecthost, connectport;
    std::string listenerror, connecterror; // what the next listen or connect fails with
    std::string peer = "192.0.2.7:40000";  // the other end of a connection
    // Called on each wait for events: the test plays the peer here.
    std::function<void()> onwait;
    int waitcalls = 0;

    std::string listen(const std::string& host, const std::string& port) override {
        ++listens;
        listenhost = host;
        listenedport = port;
        if (!listenerror.empty()) return listenerror;
        listener = true;
        return {};
    }
    void closelistener() override { listener = false; }
    bool listening() const override { return listener; }
    uint16_t listenport_ = 0;
    uint16_t listenport() const override { return listenport_; }
    std::string connect(const std::string& host, const std::string& port) override {
        ++connects;
        connecthost = host;
        connectport = port;
        if (!connecterror.empty()) return connecterror;
        connection = true;
        return {};
    }
    bool hasconnection() const override { return connection; }
    std::string peeraddress() const override { return connection ? peer : std::string(); }
    void send(const uint8_t* d, size_t n) override { sent.insert(sent.end(), d, d + n); }
    void close() override {
        connection = false;
        nodelay = false;
    }
    void setnodelay() override { nodelay = true; }
    void poll() override {}
    void waitevents(int ms) override {
        ++waitcalls;
        if (clock) *clock += ms / 1000.0L; // the time a wait would take, so no wait is endless
        if (onwait) onwait();
    }
    long double* clock = nullptr;
    void starttimer(int ms) override {
        timer = true;
        timerms = ms;
    }
    void stoptimer() override { timer = false; }
    bool timerrunning() const override { return timer; }

    // The network's side.
    void accept() {
        listener = true;
        connection = true;
        events->netaccepted();
    }
    void connected(int error = 0, const std::string& text = {}) {
        if (error) connection = false;
        events->netconnected(error, text);
    }
    void peerclosed() {
        connection = false;
        events->netclosed();
    }
    void firetimer() {
        timer = false;
        events->nettimer();
    }
    void data(const std::vector<uint8_t>& bytes) { events->netdata(bytes.data(), bytes.size()); }
};

struct fakehost : yub::tlinkhost {
    std::vector<std::string> errors;  // "caption: text", each a box the user must close
    std::vector<std::string> notices; // the caption's passing messages
    int statuschanges = 0;
    std::vector<long double> moviestarts;
    long double wall = 1000, counter = 5000;
    std::function<bool()> waiting;
    void linkerror(const std::string& text, const std::string& caption) override {
        errors.push_back(caption + ": " + text);
    }
    void linkstatuschanged() override { ++statuschanges; }
    void linknotice(const std::string& text) override { notices.push_back(text); }
    void linkmoviestart(long double start) override { moviestarts.push_back(start); }
    long double linkwallclock() override { return wall; }
    long double linkcounter() override { return counter; }
    bool linkwaiting() override { return waiting ? waiting() : false; }
};

// The notice of a link closed for what the peer did, and the one for invalid data.
inline std::string closedfor(const std::string& why) { return "link with 192.0.2.7:40000 closed: " + why; }
inline const std::string invaliddata = closedfor("Received invalid data.");

inline std::vector<uint8_t> bytes(const tlinkmessage& m) {
    const auto a = yub::encodelink(m);
    return {a.begin(), a.end()};
}

struct fakelink {
    faketransport net;
    fakehost host;
    yub::tserialstate serial;
    yub::tspeedstate speed;
    uint32_t now = 0;
    yub::tgblinksocket link{net, host};

    fakelink() {
        link.serial = &serial;
        link.speed = &speed;
        link.localclock = [this] { return now; };
        net.clock = &host.wall;
    }
    // Listening, then a peer connects: the version goes out.
    void accepted() {
        link.listen("8765", true);
        net.accept();
    }
    // Linked with the handshake done, both sides running, nothing sent yet.
    void linkedandrunning() {
        accepted();
        link.setrunning(true);
        net.data(bytes({yub::lc_version, 1, 4, 0}));
        net.data(bytes({yub::lc_status, 5}));
        net.sent.clear();
    }
    std::vector<tlinkmessage> takesent() {
        std::vector<tlinkmessage> out;
        for (size_t i = 0; i + 8 <= net.sent.size(); i += 8)
            out.push_back(yub::decodelink(net.sent.data() + i));
        net.sent.clear();
        return out;
    }
};

} // namespace linktest
