// The protocol's framing and a session's answers to what no client should send: broken headers,
// messages that are not JSON or not requests, and an input that ends in the middle.
#include "dap/dapsession.h"
#include "dap/daptransport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(dapframer, CutsTheStreamIntoMessagesWhereverTheChunksEnd) {
    const std::string stream = framed(R"({"a":1})") + "Content-Type: x\r\n" + framed("{}") + framed("");
    for (size_t chunk : {size_t(1), size_t(3), size_t(7), stream.size()}) {
        yub::tdapframer f;
        std::vector<std::string> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            f.add(stream.data() + at, std::min(chunk, stream.size() - at));
            while (auto body = f.next()) got.push_back(*body);
        }
        EXPECT_EQ(got, (std::vector<std::string>{R"({"a":1})", "{}", ""})) << chunk;
        EXPECT_FALSE(f.bad);
    }
}

TEST(dapframer, AHeaderWithoutAReadableLengthEndsTheInput) {
    const char* const cases[] = {"Content-Length: x\r\n\r\n{}", "Content-Length: -3\r\n\r\n", "\r\n\r\n{}",
                                 "Content-Length: 99999999999\r\n\r\n"};
    for (const char* c : cases) {
        yub::tdapframer f;
        f.add(c, std::strlen(c));
        EXPECT_FALSE(f.next()) << c;
        EXPECT_TRUE(f.bad) << c;
    }
    yub::tdapframer endless; // a header that never ends
    const std::string junk(5000, 'x');
    endless.add(junk.data(), junk.size());
    EXPECT_FALSE(endless.next());
    EXPECT_TRUE(endless.bad);
}

// Hands the session a prepared input, then its end; keeps what the session wrote.
class scripted : public yub::tdaptransport {
  public:
    explicit scripted(std::string in) : input(std::move(in)) { startreading(); }
    ~scripted() override { joinreader(); }
    std::vector<nlohmann::json> written() {
        std::lock_guard g(lock);
        std::vector<nlohmann::json> out;
        yub::tdapframer f;
        f.add(output.data(), output.size());
        while (auto body = f.next()) out.push_back(nlohmann::json::parse(*body));
        return out;
    }

  protected:
    long readsome(char* buffer, size_t size) override {
        const size_t n = std::min(size, input.size() - at);
        std::memcpy(buffer, input.data() + at, n);
        at += n;
        return long(n);
    }
    bool writeall(const char* data, size_t size) override {
        std::lock_guard g(lock);
        output.append(data, size);
        return true;
    }

  private:
    std::string input, output;
    size_t at = 0;
    std::mutex lock;
};

TEST(dapsession, BadMessagesGetAnswersAndTheSessionEndsWithItsInput) {
    const std::string in =
        framed("{not json") + framed(R"({"type":"event","event":"x","seq":1})") +
        framed(R"({"type":"request","seq":1e300,"command":5})") +
        framed(R"({"type":"request","seq":2,"command":"threads"})") +
        framed(R"({"type":"request","seq":3,"command":"initialize","arguments":{}})") +
        framed(R"({"type":"request","seq":4,"command":"launch","arguments":{"program":7}})") +
        framed(R"({"type":"request","seq":5,"command":"continue"})") + "Content-Length: 40\r\n\r\n{";
    scripted t(in);
    yub::tdapsession session(t);
    EXPECT_EQ(session.run(), 0); // the input ended in the middle of a message: the session ends
    const auto out = t.written();
    std::vector<std::string> seen;
    for (const auto& m : out) {
        if (m["type"] == "response")
            seen.push_back(m["command"].get<std::string>() +
                           (m["success"].get<bool>() ? " ok" : ": " + m["message"].get<std::string>()));
        else
            seen.push_back("event " + m["event"].get<std::string>());
    }
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], "event output"); // the unreadable message, said
    EXPECT_EQ(seen[1], ": not a request");
    EXPECT_EQ(seen[2], ": not a request"); // a number for a command, a sequence number out of range
    EXPECT_EQ(seen[3], "threads: send initialize first");
    EXPECT_EQ(seen[4], "initialize ok");
    EXPECT_NE(seen[5].find("launch: "), std::string::npos);
    EXPECT_EQ(seen[6], "continue: no program is running: send launch (or attach) first");
}

} // namespace
