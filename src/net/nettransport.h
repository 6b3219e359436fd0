// The link cable's transport over TCP with standalone Asio: a listener on every local address
// (IPv4 and IPv6), on both loopback addresses ("localhost") or on a named one, one connection made
// to a host name or address, and a timer.
// Everything runs on the caller's thread: events are delivered only inside poll and waitevents.
#pragma once
#include "link/linktransport.h"
#include <memory>

namespace yub {

class tnettransport : public tlinktransport {
  public:
    tnettransport();
    ~tnettransport() override;
    tnettransport(const tnettransport&) = delete;
    tnettransport& operator=(const tnettransport&) = delete;

    std::string listen(const std::string& host, const std::string& port) override;
    void closelistener() override;
    bool listening() const override;
    uint16_t listenport() const override;
    std::string connect(const std::string& host, const std::string& port) override;
    bool hasconnection() const override;
    std::string peeraddress() const override;
    void send(const uint8_t* data, size_t size) override;
    void close() override;
    void setnodelay() override;
    void poll() override;
    void waitevents(int ms) override;
    void starttimer(int ms) override;
    void stoptimer() override;
    bool timerrunning() const override;
    std::vector<std::string> localaddresses() const override;

  private:
    struct impl;
    std::unique_ptr<impl> p;
};

} // namespace yub
