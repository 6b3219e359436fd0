#include "net/nettransport.h"
#include <asio.hpp>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

namespace yub {

using asio::ip::tcp;

struct tnettransport::impl {
    tnettransport& owner;
    asio::io_context io;
    // Keeps run_one_for sleeping for its whole time when nothing is pending, instead of returning.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::unique_ptr<tcp::socket> socket;
    tcp::resolver resolver{io};
    asio::steady_timer timer{io};
    bool timeron = false, connected = false;
    // Completions of a connection that was closed since carry an older generation and are dropped.
    uint64_t generation = 0, listengeneration = 0, timergeneration = 0;
    std::array<uint8_t, 4096> readbuffer{};
    std::vector<uint8_t> outgoing, writing;
    bool writeinflight = false;

    explicit impl(tnettransport& o) : owner(o) {}
    tlinkevents* events() const { return owner.events; }

    void accept(tcp::acceptor& a) {
        const uint64_t g = listengeneration;
        a.async_accept([this, g, &a](const asio::error_code& ec, tcp::socket s) {
            if (g != listengeneration) return;
            if (ec) {
                if (ec != asio::error::operation_aborted) accept(a);
                return;
            }
            if (socket) { // one peer at a time
                asio::error_code ignored;
                s.close(ignored);
                accept(a);
                return;
            }
            socket = std::make_unique<tcp::socket>(std::move(s));
            startconnection();
            if (events()) events()->netaccepted();
        });
    }

    void startconnection() {
        connected = true;
        asio::error_code ignored;
        socket->non_blocking(true, ignored);
        read();
    }

    void read() {
        const uint64_t g = generation;
        socket->async_read_some(asio::buffer(readbuffer), [this, g](const asio::error_code& ec, size_t n) {
            if (g != generation) return;
            if (ec) {
                broken();
                return;
            }
            if (events()) events()->netdata(readbuffer.data(), n);
            if (g == generation && socket) read();
        });
    }

    void connectfailed(const asio::error_code& ec) {
        const int error = ec.value() ? ec.value() : -1;
        const std::string text = ec.message();
        drop();
        if (events()) events()->netconnected(error, text);
    }

    // The connection broke or the peer closed it: the link hears of it once.
    void broken() {
        drop();
        if (events()) events()->netclosed();
    }

    void drop() {
        ++generation;
        if (socket) {
            asio::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
            socket->close(ignored);
            socket.reset();
        }
        resolver.cancel();
        connected = false;
        outgoing.clear();
        writing.clear();
        writeinflight = false;
    }

    void flush() {
        if (writeinflight || outgoing.empty() || !socket) return;
        writing.swap(outgoing);
        outgoing.clear();
        writeinflight = true;
        const uint64_t g = generation;
        asio::async_write(*socket, asio::buffer(writing), [this, g](const asio::error_code& ec, size_t) {
            if (g != generation) return;
            writeinflight = false;
            writing.clear();
            if (ec) {
                broken();
                return;
            }
            flush();
        });
    }
};

tnettransport::tnettransport() : p(std::make_unique<impl>(*this)) {}

tnettransport::~tnettransport() {
    events = nullptr;
    closelistener();
    close();
    stoptimer();
}

std::string tnettransport::listen(const std::string& host, const std::string& port) {
    closelistener();
    std::vector<tcp::endpoint> endpoints;
    asio::error_code ec;
    const unsigned long number = std::strtoul(port.c_str(), nullptr, 10);
    if (port.empty() || number > 65535) return "bad port " + port;
    if (host.empty()) {
        endpoints = {tcp::endpoint(asio::ip::address_v6::any(), uint16_t(number)),
                     tcp::endpoint(asio::ip::address_v4::any(), uint16_t(number))};
    } else if (host == "localhost") {
        // This computer only, whatever the hosts file says: both loopback addresses.
        endpoints = {tcp::endpoint(asio::ip::address_v6::loopback(), uint16_t(number)),
                     tcp::endpoint(asio::ip::address_v4::loopback(), uint16_t(number))};
    } else {
        const auto results = p->resolver.resolve(host, port, tcp::resolver::passive, ec);
        if (ec) return host + ": " + ec.message();
        for (const auto& r : results) endpoints.push_back(r.endpoint());
    }
    std::string why;
    uint16_t chosen = 0;
    for (tcp::endpoint e : endpoints) {
        if (chosen) e.port(chosen); // port 0: the port the first socket got, for every family
        auto a = std::make_unique<tcp::acceptor>(p->io);
        a->open(e.protocol(), ec);
        if (ec) { // this family is not available here
            if (why.empty()) why = ec.message();
            continue;
        }
        a->set_option(tcp::acceptor::reuse_address(true), ec);
        if (e.address().is_v6()) a->set_option(asio::ip::v6_only(true), ec);
        a->bind(e, ec);
        if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            // A port taken on one family is taken for the user: listening on the other alone would
            // leave half the peers out without a word.
            if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
                closelistener();
                return ec.message();
            }
            if (why.empty()) why = ec.message();
            continue;
        }
        chosen = a->local_endpoint(ec).port();
        p->acceptors.push_back(std::move(a));
    }
    if (p->acceptors.empty()) return why.empty() ? "no address to listen on" : why;
    ++p->listengeneration;
    for (auto& a : p->acceptors) p->accept(*a);
    return {};
}

void tnettransport::closelistener() {
    ++p->listengeneration;
    for (auto& a : p->acceptors) {
        asio::error_code ignored;
        a->close(ignored);
    }
    p->acceptors.clear();
}

bool tnettransport::listening() const { return !p->acceptors.empty(); }

uint16_t tnettransport::listenport() const {
    asio::error_code ec;
    return p->acceptors.empty() ? 0 : p->acceptors.front()->local_endpoint(ec).port();
}

std::string tnettransport::connect(const std::string& host, const std::string& port) {
    if (p->socket) return "already connected";
    p->socket = std::make_unique<tcp::socket>(p->io);
    const uint64_t g = p->generation;
    p->resolver.async_resolve(
        host, port, [this, g](const asio::error_code& ec, const tcp::resolver::results_type& results) {
            if (g != p->generation) return;
            if (ec) return p->connectfailed(ec);
            asio::async_connect(*p->socket, results,
                                [this, g](const asio::error_code& ec, const tcp::endpoint&) {
                                    if (g != p->generation) return;
                                    if (ec) return p->connectfailed(ec);
                                    p->startconnection();
                                    if (events) events->netconnected(0, {});
                                });
        });
    return {};
}

bool tnettransport::hasconnection() const { return p->socket != nullptr; }

std::string tnettransport::peeraddress() const {
    if (!p->socket) return {};
    asio::error_code ec;
    const tcp::endpoint e = p->socket->remote_endpoint(ec);
    if (ec) return {};
    asio::ip::address a = e.address();
    // A peer reaching an IPv6 socket over IPv4 is shown as the IPv4 address it is.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.is_v6() ? "[" + a.to_string() + "]:" + std::to_string(e.port())
                     : a.to_string() + ":" + std::to_string(e.port());
}

void tnettransport::send(const uint8_t* data, size_t size) {
    if (!p->socket || !p->connected) return;
    if (!p->writeinflight && p->outgoing.empty()) {
        // Straight into the socket: the message leaves now, not when the loop next runs.
        asio::error_code ec;
        const size_t n = p->socket->write_some(asio::buffer(data, size), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
            // The read side reports the broken connection; nothing more is sent.
            p->connected = false;
            return;
        }
        data += n;
        size -= n;
    }
    p->outgoing.insert(p->outgoing.end(), data, data + size);
    p->flush();
}

void tnettransport::close() { p->drop(); }

void tnettransport::setnodelay() {
    if (!p->socket) return;
    asio::error_code ignored;
    p->socket->set_option(tcp::no_delay(true), ignored);
}

void tnettransport::poll() {
    p->io.restart();
    p->io.poll();
}

void tnettransport::waitevents(int ms) {
    p->io.restart();
    if (p->io.run_one_for(std::chrono::milliseconds(ms))) p->io.poll();
}

void tnettransport::starttimer(int ms) {
    stoptimer();
    p->timeron = true;
    const uint64_t g = ++p->timergeneration;
    p->timer.expires_after(std::chrono::milliseconds(ms));
    p->timer.async_wait([this, g](const asio::error_code& ec) {
        if (ec || g != p->timergeneration) return;
        p->timeron = false;
        if (events) events->nettimer();
    });
}

void tnettransport::stoptimer() {
    ++p->timergeneration;
    p->timeron = false;
    p->timer.cancel();
}

bool tnettransport::timerrunning() const { return p->timeron; }

std::vector<std::string> tnettransport::localaddresses() const {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[NI_MAXHOST];
        const socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (getnameinfo(a->ifa_addr, len, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            out.push_back(text);
    }
    freeifaddrs(list);
    return out;
}

} // namespace yub
