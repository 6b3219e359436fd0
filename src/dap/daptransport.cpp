#include "dap/daptransport.h"
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace yub {

std::optional<std::string> tdapframer::next() {
    for (;;) {
        const size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (buffer.size() > 4096) bad = true; // no header is that long
            return std::nullopt;
        }
        // Headers other than the length are allowed and ignored.
        long long length = -1;
        size_t from = 0;
        while (from < end) {
            size_t eol = buffer.find("\r\n", from);
            if (eol == std::string::npos || eol > end) eol = end;
            const std::string_view line(buffer.data() + from, eol - from);
            constexpr std::string_view name = "Content-Length:";
            if (line.starts_with(name)) {
                std::string_view v = line.substr(name.size());
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                long long n = -1;
                const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                if (r.ec == std::errc() && r.ptr == v.data() + v.size()) length = n;
            }
            from = eol + 2;
        }
        if (length < 0 || size_t(length) > maxmessage) {
            bad = true;
            return std::nullopt;
        }
        if (buffer.size() < end + 4 + size_t(length)) return std::nullopt;
        std::string body = buffer.substr(end + 4, size_t(length));
        buffer.erase(0, end + 4 + size_t(length));
        return body;
    }
}

tdaptransport::~tdaptransport() {
    // The reader may sit in a blocking read of a stream nobody closes (the standard input): it is
    // left to the end of the process rather than waited for.
    if (reader.joinable()) reader.detach();
}

void tdaptransport::startreading() {
    reader = std::thread([this] { readloop(); });
}

void tdaptransport::joinreader() {
    if (reader.joinable()) reader.join();
}

void tdaptransport::readloop() {
    tdapframer framer;
    char buffer[16384];
    for (;;) {
        const long n = readsome(buffer, sizeof buffer);
        if (n <= 0) break;
        framer.add(buffer, size_t(n));
        bool more = true;
        while (more) {
            auto body = framer.next();
            more = body.has_value();
            if (body) {
                std::lock_guard g(lock);
                queue.push_back(std::move(*body));
                arrived.notify_one();
            }
        }
        if (framer.bad) break;
    }
    std::lock_guard g(lock);
    ended = true;
    arrived.notify_one();
}

std::optional<std::string> tdaptransport::take(std::chrono::milliseconds timeout) {
    std::unique_lock g(lock);
    arrived.wait_for(g, timeout, [this] { return !queue.empty() || ended; });
    if (queue.empty()) return std::nullopt;
    std::string body = std::move(queue.front());
    queue.pop_front();
    return body;
}

bool tdaptransport::gone() {
    std::lock_guard g(lock);
    return ended && queue.empty();
}

bool tdaptransport::send(const std::string& body) {
    const std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::lock_guard g(writelock);
    return writeall(message.data(), message.size());
}

namespace {

class tstdiotransport : public tdaptransport {
  public:
    tstdiotransport() { startreading(); }

  protected:
    long readsome(char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = ::read(0, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            return long(n);
        }
    }
    bool writeall(const char* data, size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(1, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n, size -= size_t(n);
        }
        return true;
    }
};

class ttcptransport : public tdaptransport {
  public:
    ttcptransport(uint16_t port, void (*announce)(uint16_t)) {
        const asio::ip::tcp::endpoint where(asio::ip::address_v4::loopback(), port);
        asio::error_code ec;
        acceptor.open(where.protocol(), ec);
        if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(where, ec);
        if (!ec) acceptor.listen(1, ec);
        if (ec)
            throw std::runtime_error("--dap: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                     ec.message());
        if (announce) announce(acceptor.local_endpoint().port());
        // The connection is taken on the reading thread: a window goes on while it waits.
        startreading();
    }
    ~ttcptransport() override {
        // Wakes the reading thread wherever it waits: in accept or in a read.
        ::shutdown(acceptor.native_handle(), SHUT_RDWR);
        asio::error_code ec;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        joinreader();
    }

  protected:
    long readsome(char* buffer, size_t size) override {
        asio::error_code ec;
        if (!accepted) {
            acceptor.accept(socket, ec);
            if (ec) return -1;
            asio::error_code ignored;
            acceptor.close(ignored); // one client per server
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            accepted = true;
        }
        const size_t n = socket.read_some(asio::buffer(buffer, size), ec);
        return ec ? -1 : long(n);
    }
    bool writeall(const char* data, size_t size) override {
        asio::error_code ec;
        asio::write(socket, asio::buffer(data, size), ec);
        return !ec;
    }

  private:
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    asio::ip::tcp::socket socket{io};
    std::atomic<bool> accepted{false};
};

} // namespace

std::unique_ptr<tdaptransport> stdiotransport() { return std::make_unique<tstdiotransport>(); }

std::unique_ptr<tdaptransport> tcptransport(uint16_t port, void (*announce)(uint16_t)) {
    return std::make_unique<ttcptransport>(port, announce);
}

} // namespace yub
