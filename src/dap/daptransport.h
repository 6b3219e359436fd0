// How debug adapter protocol messages travel: each a JSON text after a "Content-Length: N" header
// and a blank line, over the standard streams (an editor starts the adapter as a child process) or
// over one TCP connection on the loopback address (the editor attaches to a running program).
//
// A thread of the transport's own reads and frames the messages; the debugger's thread takes them
// from a queue, waiting or not, and sends from its side. A peer that closes its end, or sends what
// cannot be a message, ends the input: take() then says the peer has gone.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace yub {

// Takes bytes as they come and gives out whole message bodies.
class tdapframer {
  public:
    void add(const char* data, size_t size) { buffer.append(data, size); }
    // The next whole body, if one has arrived. Sets bad (and gives none) for a header without a
    // readable length or a length beyond maxmessage.
    std::optional<std::string> next();
    bool bad = false;
    static constexpr size_t maxmessage = 64 << 20;

  private:
    std::string buffer;
};

class tdaptransport {
  public:
    virtual ~tdaptransport();
    // A message body from the peer: waits up to timeout (zero: only what has already arrived).
    // None when there is nothing yet or the peer has gone (gone() tells which).
    std::optional<std::string> take(std::chrono::milliseconds timeout);
    bool gone();
    // Frames and writes one body; false once the peer cannot be written to.
    bool send(const std::string& body);

  protected:
    // Starts the reading thread; the subclass calls it once its connection is open.
    void startreading();
    // Waits for the reading thread, once the subclass has made its read return (a closed socket).
    void joinreader();
    virtual long readsome(char* buffer, size_t size) = 0; // <= 0: the end of the input
    virtual bool writeall(const char* data, size_t size) = 0;

  private:
    void readloop();
    std::mutex lock, writelock;
    std::condition_variable arrived;
    std::deque<std::string> queue;
    bool ended = false;
    std::thread reader;
};

// The standard streams of an adapter started by an editor.
std::unique_ptr<tdaptransport> stdiotransport();
// Listens on the loopback address, takes the first connection (on the reading thread: nothing
// arrives before it) and stops listening. port 0 takes a free port; announce is called with the
// port. Throws std::runtime_error when the port cannot be had.
std::unique_ptr<tdaptransport> tcptransport(uint16_t port, void (*announce)(uint16_t port));

} // namespace yub
