// The link cable over real TCP on this machine: two yub-headless runs in step, and hostile peers
// played by the test.
#include "link/linkmessage.h"
#include "linkroms.h"
#include "process.h"
#include "rawpeer.h"
#include "tempdir.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;
using linktest::tchild;

// Puts a space before each byte and pads it to two uppercase digits, so {0x99, 0x42} becomes " 99
// 42". The leading space also parts the first byte from the "peek C000:" that expectedpeeks puts
// before it.
std::string hexbytes(const std::vector<uint8_t>& v) {
    std::string s;
    // Room for exactly the space, two digits and the closing zero.
    char buf[4];
    for (uint8_t b : v) {
        std::snprintf(buf, sizeof buf, " %02X", b);
        s += buf;
    }
    return s;
}

// Sorted by role, not by who listened, so a test compares the same fields whichever side opened
// the port.
struct tpairresult {
    std::string master, slave; // the peek lines of each run
    std::string masterlink;    // the master's link line
};

// A master and a slave program run linked: one listens on a free port, the other connects to it
// at the address form given (PORT stands for the port).
tpairresult runprograms(const yubtest::ttempdir& dir, const std::vector<uint8_t>& masterrom,
                        const std::vector<uint8_t>& slaverom, bool masterlistens, const std::string& address,
                        long frames, const std::string& received = "C000:100") {
    const fs::path master = dir.file("master.gb", masterrom);
    const fs::path slave = dir.file("slave.gb", slaverom);
    // The listener has to start first, because the connector needs the port it prints.
    // masterlistens only decides which ROM takes that part.
    const fs::path first = masterlistens ? master : slave, second = masterlistens ? slave : master;
    // Both runs get the same frame count and the same two peeks, in the order expectedpeeks builds
    // its lines. The length after the colon is hexadecimal: C000:100 shows 256 bytes.
    const std::vector<std::string> common = {
        "--frames", std::to_string(frames), "--no-draw", "--peek", received, "--peek", "D000:1"};
    // Port 0 lets the system pick a free port, so the number is known only from the "listening: "
    // line read below.
    std::vector<std::string> a = {YUB_HEADLESS, first.string(), "--listen", "0"};
    a.insert(a.end(), common.begin(), common.end());
    tchild listener(a, dir.path / "listener.err");
    const std::string port = listener.line("listening: ", 10);
    EXPECT_FALSE(port.empty()) << listener.errors();
    std::string to = address;
    // The address must contain PORT: without it find gives npos and replace throws. With port
    // 40112, "[::1]:PORT" becomes "[::1]:40112".
    to.replace(to.find("PORT"), 4, port);
    std::vector<std::string> b = {YUB_HEADLESS, second.string(), "--connect", to};
    b.insert(b.end(), common.begin(), common.end());
    tchild connector(b, dir.path / "connector.err");
    // Both runs have to be finished before their output is read below; the connector's own errors
    // are shown if it is the one that failed.
    EXPECT_EQ(connector.finish(120), 0) << connector.errors();
    EXPECT_EQ(listener.finish(120), 0) << listener.errors();
    // Keeps only the lines that start with "peek", in printed order, so the link line with its
    // figures stays out of the comparison between runs.
    auto peeks = [](const tchild& c) {
        std::string s;
        std::istringstream in(c.output);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("peek", 0) == 0) s += l + "\n";
        return s;
    };
    // Turns listener and connector back into master and slave, the reverse of the choice made for
    // first and second.
    tchild& m = masterlistens ? listener : connector;
    tchild& s = masterlistens ? connector : listener;
    tpairresult r{peeks(m), peeks(s), m.line("link: ", 0)};
    return r;
}

// The master and slave that exchange 256 bytes.
tpairresult runpair(const yubtest::ttempdir& dir, bool doublespeed, bool masterlistens,
                    const std::string& address, long frames = 40) {
    return runprograms(dir, linktest::linkrom(true, doublespeed), linktest::linkrom(false, doublespeed),
                       masterlistens, address, frames);
}

// Both lines in one string, since the runs print them one after the other. runprograms yields
// exactly this text, while the fixture and desktop tests look for it inside the whole output, so
// an additional peek must not come between the two.
std::string expectedpeeks(bool master) {
    return "peek C000:" + hexbytes(linktest::expectedreceived(master)) + "\npeek D000: 01\n";
}

// Four rows stand for the eight combinations: any two of the choices address family, speed and
// listening side meet in every pairing. IPv4 for example occurs at both speeds, and with the
// master listening as well as the slave.
TEST(LinkOverTcp, AMasterAndASlaveExchange256BytesIdenticallyEveryRun) {
    const struct {
        const char* name;
        bool doublespeed, masterlistens;
        const char* address;
    } rows[] = {
        {"IPv4, normal speed", false, true, "127.0.0.1:PORT"},
        {"IPv6, normal speed", false, false, "[::1]:PORT"},
        {"IPv4, double speed", true, false, "127.0.0.1:PORT"},
        {"IPv6, double speed", true, true, "[::1]:PORT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        yubtest::ttempdir dir;
        std::string firstmaster, firstslave;
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const tpairresult r = runpair(dir, row.doublespeed, row.masterlistens, row.address);
            EXPECT_EQ(r.master, expectedpeeks(true));
            EXPECT_EQ(r.slave, expectedpeeks(false));
            // The first run becomes the reference for the other four, which tells a result that
            // varies from one that is wrong in the same way every time.
            if (run == 0) {
                firstmaster = r.master;
                firstslave = r.slave;
                std::printf("%s: %s\n", row.name, r.masterlink.c_str());
            }
            EXPECT_EQ(r.master, firstmaster);
            EXPECT_EQ(r.slave, firstslave);
            // Ends the whole test at the first bad run, also after a mere EXPECT; otherwise up to
            // 19 more runs could each wait out their time limits.
            if (HasFailure()) return;
        }
    }
}

// One byte each way with nothing before it, so the result depends on how the two programs' starts
// fall together. That is why both listening orders are tried, five times each.
TEST(LinkOverTcp, ATransferAtTheVeryFirstInstructionsArrivesAsSent) {
    for (const bool masterlistens : {true, false}) {
        SCOPED_TRACE(masterlistens ? "the master listens" : "the slave listens");
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            yubtest::ttempdir dir;
            const tpairresult r =
                runprograms(dir, linktest::earlyrom(true, 0x42), linktest::earlyrom(false, 0x99),
                            masterlistens, "127.0.0.1:PORT", 10, "C000:1");
            // The values cross over: the master sent 0x42 and holds the slave's 0x99, the slave
            // the reverse.
            EXPECT_EQ(r.master, "peek C000: 99\npeek D000: 01\n");
            EXPECT_EQ(r.slave, "peek C000: 42\npeek D000: 01\n");
            if (HasFailure()) return;
        }
    }
}

TEST(LinkOverTcp, AHostNameIsResolved) {
    yubtest::ttempdir dir;
    const tpairresult r = runpair(dir, false, true, "localhost:PORT");
    EXPECT_EQ(r.master, expectedpeeks(true));
    EXPECT_EQ(r.slave, expectedpeeks(false));
}

// ---- hostile peers, played by the test over a plain socket ----

using linktest::tpeer;

// Waits up to seconds for a text in the run's standard error.
bool saysonstderr(const tchild& run, const std::string& text, double seconds) {
    // A steady clock keeps the deadline in place when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The text is looked for before the time is checked, so one that is already there is found
    // even with no time left. The search covers everything written since the run began, so callers
    // put the peer's address into the text to tell one peer's message from another's.
    while (run.errors().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        ::usleep(20000);
    }
    return true;
}

// Each test gets a fresh fixture: start launches one listening run and fills run and port, then
// the test connects tpeer objects to that port. realpeerexchanges finishes the run with a proper
// slave where a test wants proof that the run still works.
struct hostile : ::testing::Test {
    yubtest::ttempdir dir;
    // Declared after dir and so destroyed before it: the child object goes while the directory
    // object with its ROM and error file still exists.
    std::unique_ptr<tchild> run;
    std::string port;
    // The peer's side of the handshake: our version, and we run.
    static void handshake(tpeer& peer) {
        // await drops whatever comes before the version message. We answer only after it, and the
        // status has to follow our version, as a version alone does not complete the handshake.
        ASSERT_TRUE(peer.await(yub::lc_version, 5));
        peer.send(yub::tlinkmessage{yub::lc_version, 1, 4, 0});
        peer.send(yub::tlinkmessage{yub::lc_status, yub::ls_running});
    }
    // A run of the program listening for the test's peer: the slave, or the master whose bytes a
    // slave run that connects afterwards checks.
    void start(long frames, std::vector<std::string> more = {}, bool master = false) {
        start(linktest::linkrom(master, false), frames, std::move(more));
    }
    void start(const std::vector<uint8_t>& program, long frames, std::vector<std::string> more = {}) {
        const fs::path rom = dir.file("listener.gb", program);
        std::vector<std::string> args = {
            YUB_HEADLESS, rom.string(), "--listen", "0",      "--frames", std::to_string(frames),
            "--no-draw",  "--peek",     "C000:100", "--peek", "D000:1"};
        // Extra options go last, so an added --peek prints after the two fixed ones.
        // AMastersTransferStartWithItsHandshakeFindsTheSlaveArmed looks for its line right after
        // the D000 line.
        args.insert(args.end(), more.begin(), more.end());
        run = std::make_unique<tchild>(args, dir.path / "run.err");
        port = run->line("listening: ", 10);
        ASSERT_FALSE(port.empty()) << run->errors();
    }
    // The real peer after the strangers: a slave run that connects and exchanges the 256 bytes.
    void realpeerexchanges() {
        // Needs a run started as the master with the same 40 frames, because its output is
        // compared with the master's expected bytes.
        const fs::path rom = dir.file("slave.gb", linktest::linkrom(false, false));
        tchild slave({YUB_HEADLESS, rom.string(), "--connect", "127.0.0.1:" + port, "--frames", "40",
                      "--no-draw", "--peek", "C000:100", "--peek", "D000:1"},
                     dir.path / "slave.err");
        EXPECT_EQ(slave.finish(60), 0) << slave.errors();
        EXPECT_EQ(run->finish(60), 0) << run->errors();
        EXPECT_NE(slave.output.find(expectedpeeks(false)), std::string::npos) << slave.output;
        EXPECT_NE(run->output.find(expectedpeeks(true)), std::string::npos) << run->output;
        EXPECT_NE(slave.errors().find("link: connected to the other GB at 127.0.0.1:" + port),
                  std::string::npos)
            << slave.errors();
    }
};

TEST_F(hostile, StrangersBeforeThePeerAreNamedAndDroppedAndTheRunWaitsForARealOne) {
    start(40, {}, true);
    std::string seen;
    {
        tpeer leaves(port); // connects and closes at once
        ASSERT_GE(leaves.fd, 0);
        // Has to be read while the socket is open; the end of this block closes it, and that close
        // is what the second message below reports.
        seen = leaves.address();
    }
    EXPECT_TRUE(saysonstderr(*run, "link: other GB connected from " + seen, 10)) << run->errors();
    EXPECT_TRUE(saysonstderr(*run, "link: link with " + seen + " closed by the other GB", 10))
        << run->errors();
    // The first is seven bytes, one short of a message, and must still be refused as invalid data
    // rather than waited on. The second has the full eight bytes.
    for (const std::vector<uint8_t>& garbage : {std::vector<uint8_t>{'G', 'E', 'T', ' ', '/', '\r', '\n'},
                                                std::vector<uint8_t>{1, 0, 4, 0, 0, 0, 0, 0}}) {
        // The port is open again a moment after each stranger.
        auto peer = std::make_unique<tpeer>(port);
        // Up to 50 tries 20 ms apart, about a second for the port to open again. The peer is held
        // by pointer because a tpeer cannot be copied or assigned, so each try needs a new object.
        for (int i = 0; i < 50 && peer->fd < 0; ++i) {
            ::usleep(20000);
            peer = std::make_unique<tpeer>(port);
        }
        ASSERT_GE(peer->fd, 0);
        peer->sendraw(garbage);
        // Reads past anything the program sent first, so only a real close counts.
        EXPECT_TRUE(peer->closedbyother(10));
        EXPECT_TRUE(
            saysonstderr(*run, "link: link with " + peer->address() + " closed: Received invalid data.", 10))
            << run->errors();
    }
    EXPECT_EQ(run->errors().find("Error"), std::string::npos) << "no box: " << run->errors();
    // The same run that dropped three strangers must still play its full exchange.
    realpeerexchanges();
}

TEST_F(hostile, APeerThatSendsOnlyItsVersionIsDroppedAfterTheTimeout) {
    start(40, {}, true);
    tpeer peer(port);
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(peer.await(yub::lc_version, 5));
    // Without the status message after it the handshake stays half done, and the socket stays
    // open, so only the program's own limit can end the wait.
    peer.send(yub::tlinkmessage{yub::lc_version, 1, 4, 0});
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(peer.closedbyother(20)) << "the slot is freed";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // A little under the 10 s limit, since the program's count may have begun before ours did.
    EXPECT_GE(took, 9.5);
    EXPECT_TRUE(saysonstderr(*run, "link with " + peer.address() + " closed: no handshake within 10 s", 5))
        << run->errors();
    realpeerexchanges();
}

// The test plays a master that starts its transfer in the same write as its handshake, before the
// slave's program has run an instruction: the slave answers at the master's first bit, by which
// time its program has armed its own transfer, and each side gets the other's byte.
TEST_F(hostile, AMastersTransferStartWithItsHandshakeFindsTheSlaveArmed) {
    start(linktest::earlyrom(false, 0x99), 5, {"--peek", "C000:1"});
    tpeer peer(port);
    ASSERT_GE(peer.fd, 0);
    ASSERT_TRUE(peer.await(yub::lc_version, 5));
    // The three messages are joined into one buffer and written at once. Sent one by one they
    // could arrive apart, and the slave's program might run in between.
    std::vector<uint8_t> opening;
    for (const yub::tlinkmessage& m :
         {yub::tlinkmessage{yub::lc_version, 1, 4, 0},
          yub::tlinkmessage{yub::lc_status, yub::ls_running | yub::ls_autolisten},
          yub::tlinkmessage{yub::lc_transferstart, 0x42, 0x81, 0, 0x1000}}) {
        const auto b = yub::encodelink(m);
        opening.insert(opening.end(), b.begin(), b.end());
    }
    peer.sendraw(opening);
    yub::tlinkmessage m;
    bool answered = false;
    // Other messages may come before the reply and are passed over, except the sync with b1 of 1,
    // which fails the test. Ten seconds without any message end the loop unanswered.
    while (!answered && peer.next(m, 10)) {
        if (m.command == yub::lc_transferreply) {
            EXPECT_EQ(m.b1, 0x99) << "the slave's byte";
            answered = true;
        }
        EXPECT_FALSE(m.command == yub::lc_timesync && m.b1 == 1) << "answered as if no transfer were armed";
    }
    ASSERT_TRUE(answered);
    // Then in step with each sync until the run ends and closes the link.
    while (peer.next(m, 10))
        if (m.command == yub::lc_timesync && m.b1 == 0) peer.send(yub::tlinkmessage{yub::lc_timesync});
    EXPECT_EQ(run->finish(30), 0) << run->errors();
    // The extra peek shows the one byte received, 0x42, right after the fixed D000 line.
    EXPECT_NE(run->output.find("peek D000: 01\npeek C000: 42\n"), std::string::npos) << run->output;
}

TEST_F(hostile, TheLinkTimeoutBoundsTheWaitForAPeer) {
    start(30, {"--link-timeout", "2.5"});
    tpeer peer(port);
    ASSERT_GE(peer.fd, 0);
    // One byte of the eight a message has, so no handshake can complete although a peer did
    // connect.
    peer.sendraw({0x47});
    const auto begun = std::chrono::steady_clock::now();
    // A run that finds no peer ends with status 2, as does one that cannot open its port.
    EXPECT_EQ(run->finish(30), 2);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Below the 10 s handshake limit, so that limit cannot be what ended the run.
    EXPECT_LT(took, 8);
    EXPECT_NE(run->errors().find("no link peer ran within 2.5 s"), std::string::npos) << run->errors();
}

TEST_F(hostile, GarbageAfterTheHandshakeClosesTheLinkCleanly) {
    start(30);
    tpeer peer(port);
    handshake(peer);
    // One sync in step: the run's next one says its frames are running (its first comes as soon as
    // the link is up, maybe while it still waits for us to run).
    ASSERT_TRUE(peer.await(yub::lc_timesync, 5));
    peer.send(yub::tlinkmessage{yub::lc_timesync, 0, 0, 0, 0});
    ASSERT_TRUE(peer.await(yub::lc_timesync, 5)) << "the run waits for us";
    // The 0xEE command stands where the run expects our sync, so it is read while the run is
    // waiting for us in mid-game.
    peer.send(yub::tlinkmessage{0xEE, 1, 2, 3, 4});
    // Losing the link is no failure of the run: it still plays its 30 frames and exits with 0.
    EXPECT_EQ(run->finish(30), 0) << run->errors();
    EXPECT_NE(run->errors().find("link: link with " + peer.address() + " closed: Received invalid data."),
              std::string::npos)
        << run->errors();
    EXPECT_NE(run->output.find("frames: 30"), std::string::npos) << run->output;
    EXPECT_TRUE(peer.closedbyother(5));
}

TEST_F(hostile, APeerCutOffMidTransferLeavesTheMachineRunning) {
    start(20);
    tpeer peer(port);
    handshake(peer);
    // A few syncs in step, by which time the slave program has armed its transfer.
    for (uint32_t t = 0; t < 3 * 2048; t += 2048) {
        ASSERT_TRUE(peer.await(yub::lc_timesync, 5));
        peer.send(yub::tlinkmessage{yub::lc_timesync, 0, 0, 0, t});
    }
    ASSERT_TRUE(peer.await(yub::lc_timesync, 5));
    peer.send(yub::tlinkmessage{yub::lc_transferstart, 0x42, 0x81, 0, 3 * 2048}); // then gone before a bit
    ASSERT_TRUE(peer.await(yub::lc_transferreply, 5)) << "the slave's byte";
    // Closed here and not at the end of the test, because the run has to finish after the peer is
    // gone.
    peer.closenow();
    EXPECT_EQ(run->finish(30), 0) << run->errors();
    EXPECT_NE(run->output.find("frames: 20"), std::string::npos) << run->output;
    EXPECT_NE(run->output.find("link: closed"), std::string::npos) << run->output;
}

TEST_F(hostile, SilenceClosesTheLinkAfterTheTimeout) {
    start(10);
    tpeer peer(port);
    handshake(peer);
    const auto begun = std::chrono::steady_clock::now();
    // The peer stays connected but sends nothing after the handshake, so the run meets silence and
    // not a closed connection.
    EXPECT_EQ(run->finish(40), 0) << run->errors();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GE(took, 9.5);
    // Room for one time-out of 10 s but not for one per frame, which would take 100 s for the ten
    // frames.
    EXPECT_LT(took, 25);
    EXPECT_NE(run->output.find("1 timeouts"), std::string::npos) << run->output;
    EXPECT_NE(run->output.find("frames: 10"), std::string::npos) << run->output;
}

// An IPv4 address of this computer other than loopback, empty when it has none.
std::string outsideaddress() {
    ifaddrs* list = nullptr;
    // A failed lookup gives the same empty string as a computer without such an address, and the
    // caller skips its test for both.
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface may have no address at all, so the null test comes first; the family has to
        // be checked before the cast to sockaddr_in below.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST(LinkOverTcp, TheHostChoosesWhichAddressesTakePeers) {
    const std::string outside = outsideaddress();
    if (outside.empty()) GTEST_SKIP() << "this computer has no address but loopback";
    const struct {
        const char* listen;
        bool loopback, outside;
    } rows[] = {
        {"0", true, true},
        {"localhost:0", true, false},
        {"127.0.0.1:0", true, false},
        {"OUTSIDE:0", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.listen);
        yubtest::ttempdir dir;
        const fs::path rom = dir.file("slave.gb", linktest::linkrom(false, false));
        std::string listen = row.listen;
        // Swaps the seven letters of OUTSIDE for the address found and keeps the ":0" behind it.
        if (listen.rfind("OUTSIDE", 0) == 0) listen.replace(0, 7, outside);
        // With no real peer the single frame does not get played, so the run goes on listening
        // while the test tries both addresses. The link timeout bounds that wait.
        tchild run({YUB_HEADLESS, rom.string(), "--listen", listen, "--frames", "1", "--link-timeout", "20"},
                   dir.path / "run.err");
        const std::string port = run.line("listening: ", 10);
        ASSERT_FALSE(port.empty()) << run.errors();
        // A peer that is refused first: a taken one closes the listener until a moment after it left.
        for (const bool tryoutside : {!row.outside, row.outside}) {
            // With "localhost:0" the outside address is tried first and refused, then loopback is
            // taken; with "OUTSIDE:0" it is the other way round. With "0" both are taken, loopback
            // first.
            const bool taken = tryoutside ? row.outside : row.loopback;
            const char* host = tryoutside ? outside.c_str() : "127.0.0.1";
            auto peer = std::make_unique<tpeer>(port, host);
            // Only a connection that should succeed is tried again, while the port reopens. One
            // that should be refused gets a single try.
            for (int i = 0; taken && i < 50 && peer->fd < 0; ++i) {
                ::usleep(20000);
                peer = std::make_unique<tpeer>(port, host);
            }
            EXPECT_EQ(peer->fd >= 0, taken) << host;
            if (taken) {
                // The system can complete a connection before the program accepts it, so the
                // program's own message is checked as well.
                EXPECT_TRUE(saysonstderr(run, "other GB connected from " + peer->address(), 10))
                    << run.errors();
            }
        }
    }
}

TEST(LinkOverTcp, ATakenPortIsReported) {
    yubtest::ttempdir dir;
    const fs::path rom = dir.file("slave.gb", linktest::linkrom(false, false));
    tchild first({YUB_HEADLESS, rom.string(), "--listen", "0", "--frames", "1"}, dir.path / "first.err");
    // Waiting for this line makes sure the first run holds the port before the second asks for it.
    const std::string port = first.line("listening: ", 10);
    ASSERT_FALSE(port.empty());
    tchild second({YUB_HEADLESS, rom.string(), "--listen", port, "--frames", "1"}, dir.path / "second.err");
    EXPECT_EQ(second.finish(20), 2);
    EXPECT_NE(second.errors().find("opening port failed: Address already in use"), std::string::npos)
        << second.errors();
}

} // namespace

// ---- the desktop program, started as a user starts it ----

pid_t startdesktop(const yubtest::ttempdir& dir, const fs::path& rom, const std::vector<std::string>& args) {
    // Built before the fork and kept until execv, as argv only points into these strings.
    std::vector<std::string> all = {YUB_DESKTOP, rom.string()};
    all.insert(all.end(), args.begin(), args.end());
    const std::string settings = (dir.path / "yub.ini").string(), log = (dir.path / "desktop.err").string();
    const pid_t pid = ::fork();
    // The child must not return into the test: either execv replaces it or _exit ends it with 127,
    // so no second copy of the test goes on. The variables are set here and leave the test's own
    // environment alone; they spare the need for a screen or sound device and keep the settings in
    // the temporary directory.
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("YUB_SETTINGS", settings.c_str(), 1);
        if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Only the parent gets here, with -1 if the fork failed. A started program has to be handed to
    // stopdesktop, which also collects its exit status.
    return pid;
}

// Ends the program as a logout would; its exit status, -1 when it had to be killed after seconds.
int stopdesktop(pid_t pid, double seconds) {
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    // With WNOHANG waitpid gives 0 as long as the program runs, and its pid once it has ended and
    // been collected.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(20000);
    }
    // A program that simply dies of SIGTERM also gives -1, so a 0 shows that it caught the signal
    // and quit in order.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LinkDesktop, TheDesktopProgramJoinsFromItsCommandLineAndPlaysTheSlave) {
    yubtest::ttempdir dir;
    const fs::path master = dir.file("master.gb", linktest::linkrom(true, false));
    const fs::path slave = dir.file("slave.gb", linktest::linkrom(false, false));
    tchild headless({YUB_HEADLESS, master.string(), "--listen", "0", "--frames", "60", "--no-draw", "--peek",
                     "C000:100", "--peek", "D000:1"},
                    dir.path / "headless.err");
    const std::string port = headless.line("listening: ", 10);
    ASSERT_FALSE(port.empty());
    const pid_t desktop = startdesktop(dir, slave, {"-connect", "localhost:" + port});
    ASSERT_GT(desktop, 0);
    // The headless run ends by itself after 60 frames; the desktop plays on until it is told to
    // stop, so it comes second.
    EXPECT_EQ(headless.finish(60), 0) << headless.errors();
    EXPECT_EQ(stopdesktop(desktop, 20), 0);
    EXPECT_NE(headless.output.find(expectedpeeks(true)), std::string::npos) << headless.output;
    // The desktop paces itself at the console's 59.7 frames per second: the master ran in step.
    const std::string link = headless.line("link: ", 0);
    EXPECT_NE(link.find("0 timeouts"), std::string::npos) << link;
    std::printf("with the desktop: %s\n", link.c_str());
}

TEST(LinkDesktop, QuitWorksWhileTheDesktopWaitsForASilentPeer) {
    yubtest::ttempdir dir;
    const fs::path slave = dir.file("slave.gb", linktest::linkrom(false, false));
    // The test listens as the peer that never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in a is still 0, so bind picks a free one and getsockname below fills in its
    // number.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const pid_t desktop =
        startdesktop(dir, slave, {"-connect", "127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
    // A listening socket becomes readable when a connection is waiting, so this bounds the
    // desktop's start to 20 s and accept below does not block.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the desktop connects";
    // Starts without a socket and takes over the accepted one, which its destructor then closes.
    tpeer peer(-1);
    peer.fd = ::accept(fd, nullptr, nullptr);
    ::close(fd);
    ASSERT_TRUE(peer.await(yub::lc_version, 10));
    peer.send(yub::tlinkmessage{yub::lc_version, 1, 4, 0});
    peer.send(yub::tlinkmessage{yub::lc_status, yub::ls_running | yub::ls_autolisten});
    ASSERT_TRUE(peer.await(yub::lc_timesync, 10)) << "the desktop now waits for us";
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(stopdesktop(desktop, 20), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Half the link's 10 s time-out, so a quit that waited for it would fail here.
    EXPECT_LT(took, 5) << "quit did not wait for the link's time-out";
}

// A port of loopback that nobody listens on now.
std::string freeport() {
    // Binds to port 0, reads the number chosen and closes again so that the desktop can take it.
    // The tests need the number beforehand, as they pass it to both programs and do not read it
    // from the desktop.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return std::to_string(ntohs(a.sin_port));
}

TEST(LinkDesktop, AStrangersGarbageOpensNoBoxAndTheNextPeerPlays) {
    yubtest::ttempdir dir;
    const fs::path master = dir.file("master.gb", linktest::linkrom(true, false));
    const fs::path slave = dir.file("slave.gb", linktest::linkrom(false, false));
    const std::string port = freeport();
    const pid_t desktop = startdesktop(dir, slave, {"-listen", "localhost:" + port});
    ASSERT_GT(desktop, 0);
    auto stranger = std::make_unique<tpeer>(port);
    // Up to 1000 tries 20 ms apart, some 20 s, because the desktop has to start up before its port
    // opens.
    for (int i = 0; i < 1000 && stranger->fd < 0; ++i) {
        ::usleep(20000);
        stranger = std::make_unique<tpeer>(port);
    }
    ASSERT_GE(stranger->fd, 0) << "the desktop listens";
    stranger->sendraw({'G', 'E', 'T', ' ', '/', '\r', '\n'});
    EXPECT_TRUE(stranger->closedbyother(10));
    // A box would stop the game: the master's run would hear nothing and give up.
    tchild headless({YUB_HEADLESS, master.string(), "--connect", "127.0.0.1:" + port, "--frames", "60",
                     "--no-draw", "--peek", "C000:100", "--peek", "D000:1"},
                    dir.path / "headless.err");
    // Success needs the desktop to have dropped the stranger, opened its port again and kept its
    // game running.
    EXPECT_EQ(headless.finish(60), 0) << headless.errors();
    EXPECT_EQ(stopdesktop(desktop, 20), 0);
    EXPECT_NE(headless.output.find(expectedpeeks(true)), std::string::npos) << headless.output;
}

// The slave's program runs in the desktop before the link exists and arms its transfer at once;
// the master's first instructions start one as soon as the link is up. The master gets the
// slave's byte, and the slave's echo shows the master's byte arrived as sent.
TEST(LinkDesktop, ASlaveArmedBeforeTheLinkGetsAnEarlyMastersByte) {
    yubtest::ttempdir dir;
    const fs::path master = dir.file("master.gb", linktest::earlyrom(true, 0x42, true));
    const fs::path slave = dir.file("slave.gb", linktest::earlyrom(false, 0x99, true));
    const std::string port = freeport();
    const pid_t desktop = startdesktop(dir, slave, {"-listen", "localhost:" + port});
    ASSERT_GT(desktop, 0);
    ::usleep(500000); // the slave's program has armed its transfer long before
    tchild headless({YUB_HEADLESS, master.string(), "--connect", "127.0.0.1:" + port, "--frames", "30",
                     "--no-draw", "--peek", "C000:2", "--peek", "D000:1"},
                    dir.path / "headless.err");
    EXPECT_EQ(headless.finish(60), 0) << headless.errors();
    EXPECT_EQ(stopdesktop(desktop, 20), 0);
    // The first byte, 99, is the slave's own; the second, 42, is the master's byte sent back.
    EXPECT_NE(headless.output.find("peek C000: 99 42\npeek D000: 01\n"), std::string::npos)
        << headless.output;
}
