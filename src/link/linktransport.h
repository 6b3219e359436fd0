// What the link cable needs of the network: one listening socket, one connection, a timer and the
// events they raise. The Asio layer (net/) implements it; tests drive the link through a fake.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yub {

// Events the transport raises, always from inside poll or waitevents, on the caller's thread.
class tlinkevents {
  public:
    virtual ~tlinkevents() = default;
    // The listener accepted a connection; it is now the connection.
    virtual void netaccepted() = 0;
    // An outgoing connection was made (error 0) or failed (error and its text).
    virtual void netconnected(int error, const std::string& text) = 0;
    virtual void netdata(const uint8_t* data, size_t size) = 0;
    // The peer closed the connection or it broke. Not raised by close().
    virtual void netclosed() = 0;
    virtual void nettimer() = 0;
};

class tlinktransport {
  public:
    virtual ~tlinktransport() = default;
    void setevents(tlinkevents* e) { events = e; }

    // Listens on host (empty: every local address, IPv4 and IPv6) and port ("0": any free port).
    // Empty on success, else the reason.
    virtual std::string listen(const std::string& host, const std::string& port) = 0;
    virtual void closelistener() = 0;
    virtual bool listening() const = 0;
    // The port the listener got (for port 0), 0 without a listener.
    virtual uint16_t listenport() const = 0;
    // Starts connecting; the outcome arrives as netconnected. Empty when started, else the reason.
    virtual std::string connect(const std::string& host, const std::string& port) = 0;
    // A connection exists: being made or made.
    virtual bool hasconnection() const = 0;
    virtual void send(const uint8_t* data, size_t size) = 0;
    // Closes the connection at once; no netclosed follows.
    virtual void close() = 0;
    virtual void setnodelay() = 0;
    // Delivers the events that are ready and returns.
    virtual void poll() = 0;
    // Sleeps until an event arrives or ms milliseconds passed, delivering what arrived.
    virtual void waitevents(int ms) = 0;
    virtual void starttimer(int ms) = 0;
    virtual void stoptimer() = 0;
    virtual bool timerrunning() const = 0;
    // The other end of the connection ("127.0.0.1:40112", "[::1]:8765"), empty without one.
    virtual std::string peeraddress() const { return {}; }
    // The addresses of this computer a peer could connect to, for the user to pass on.
    virtual std::vector<std::string> localaddresses() const { return {}; }

  protected:
    tlinkevents* events = nullptr;
};

} // namespace yub
