// The link protocol through a fake transport: bytes from the peer in, messages and state out.
#include "core/gb.h"
#include "fakelink.h"
#include "link/linkaddress.h"
#include <gtest/gtest.h>

namespace {

using namespace yub;
using linktest::bytes;
using linktest::closedfor;
using linktest::fakelink;
using linktest::invaliddata;

std::vector<uint8_t> concat(std::initializer_list<tlinkmessage> ms) {
    std::vector<uint8_t> out;
    for (const auto& m : ms) {
        const auto b = bytes(m);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(LinkMessage, EncodesEightBytesLittleEndian) {
    const tlinkmessage m{lc_transferstart, 0x12, 0x85, 0, 0x7FFFFFFE};
    EXPECT_EQ(bytes(m), (std::vector<uint8_t>{104, 0x12, 0x85, 0, 0xFE, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(decodelink(bytes(m).data()), m);
}

TEST(LinkTime, NotBeforeHoldsAcrossTheWrapOf31Bits) {
    EXPECT_TRUE(notbefore(5, 0x7FFFFFF0));  // just after the wrap
    EXPECT_FALSE(notbefore(0x7FFFFFF0, 5)); // just before it
    EXPECT_TRUE(notbefore(100, 100));
    EXPECT_FALSE(notbefore(99, 100));
    EXPECT_EQ(linkadd(0x7FFFFF80, 0x100), 0x80u);
}

TEST(LinkHandshake, SendsVersionOnAcceptAndStatusOnTheRightVersion) {
    fakelink f;
    f.link.autolistensetting = true;
    f.accepted();
    EXPECT_TRUE(f.link.linked);
    EXPECT_EQ(f.host.notices, std::vector<std::string>{"other GB connected from 192.0.2.7:40000"});
    EXPECT_EQ(f.link.peeraddress, "192.0.2.7:40000");
    EXPECT_TRUE(f.net.nodelay);
    EXPECT_FALSE(f.net.listener) << "the listener closes once a peer is taken";
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_version, 1, 4, 0}}));
    std::string status;
    f.link.statustext(status);
    EXPECT_EQ(status, "waiting for data");
    f.link.setrunning(true); // before the handshake nothing is told
    EXPECT_TRUE(f.takesent().empty());
    f.net.data(bytes({lc_version, 1, 4, 0}));
    EXPECT_TRUE(f.link.handshakedone);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_status, ls_running | ls_autolisten}}));
    f.link.statustext(status);
    EXPECT_EQ(status, "linked, other GB inactive");
    f.net.data(bytes({lc_status, ls_running | ls_autolisten}));
    f.link.statustext(status);
    EXPECT_EQ(status, "linked");
    f.net.data(bytes({lc_status, ls_running | ls_paused | ls_autolisten}));
    f.link.statustext(status);
    EXPECT_EQ(status, "other GB paused");
    EXPECT_TRUE(f.host.errors.empty());
}

// Each row: what the peer sends first, as one read; why the link is closed, or none when it
// survives. The reason is a passing notice naming the peer, never a box that stops the game.
TEST(LinkHandshake, RefusesStrangersAndOtherVersions) {
    const struct {
        const char* name;
        std::vector<uint8_t> in;
        const char* error;
    } rows[] = {
        {"another version", bytes({lc_version, 1, 5, 0}), "You're using different versions of YUB"},
        {"an old build's marker", bytes({lc_version, 0, 0x55, 0}), "You're using different versions of YUB"},
        {"a version out of range", bytes({lc_version, 11, 4, 0}), "Received invalid data."},
        {"a version of 0 without the marker", bytes({lc_version, 0, 4, 0}), "Received invalid data."},
        {"a first byte other than 1", {0x47}, "Received invalid data."},
        {"text", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}, "Received invalid data."},
        {"a status before the version", bytes({lc_status, 1}), "Received invalid data."},
        {"a valid version then a sync in the same read", {}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fakelink f;
        f.link.connect("127.0.0.1", true);
        f.net.connected();
        ASSERT_TRUE(f.link.linked);
        std::vector<uint8_t> in = row.in;
        if (in.empty()) in = concat({{lc_version, 1, 4, 0}, {lc_timesync, 0, 0, 0, 10}});
        f.net.data(in);
        if (!row.error) {
            EXPECT_TRUE(f.link.linked && f.link.handshakedone);
            EXPECT_TRUE(f.host.errors.empty());
            continue;
        }
        EXPECT_TRUE(f.host.errors.empty()) << f.host.errors.front();
        EXPECT_EQ(f.host.notices.back(), closedfor(row.error));
        EXPECT_EQ(f.link.lastevent, closedfor(row.error)) << "the link window shows it";
        EXPECT_FALSE(f.link.linked);
        EXPECT_FALSE(f.net.connection) << "the connection is closed";
        EXPECT_FALSE(f.link.autoconnect) << "no automatic reconnect after a refusal";
        EXPECT_FALSE(f.net.timer);
    }
}

// The only connection is held for a peer that speaks: one that stays silent, or sends its version
// and then nothing, is given up after the time-out and the port listens again.
TEST(LinkHandshake, APeerThatDoesNotFinishTheHandshakeInTimeIsGivenUp) {
    std::vector<uint8_t> halfstatus = bytes({lc_version, 1, 4, 0});
    halfstatus.insert(halfstatus.end(), {lc_status, 1, 0, 0});
    const struct {
        const char* name;
        std::vector<uint8_t> in;
        bool kept;
    } rows[] = {
        {"silence", {}, false},
        {"a version and then nothing", bytes({lc_version, 1, 4, 0}), false},
        {"half a status", halfstatus, false},
        {"a version and a status", concat({{lc_version, 1, 4, 0}, {lc_status, 0}}), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fakelink f;
        f.accepted();
        EXPECT_TRUE(f.net.timer);
        EXPECT_EQ(f.net.timerms, 10000);
        if (!row.in.empty()) f.net.data(row.in);
        if (row.kept) {
            EXPECT_TRUE(f.link.handshakecomplete());
            EXPECT_FALSE(f.net.timer) << "no time-out once the handshake is done";
            continue;
        }
        f.net.firetimer();
        EXPECT_FALSE(f.link.linked);
        EXPECT_FALSE(f.net.connection);
        EXPECT_TRUE(f.net.listener) << "the port is free for the next peer";
        EXPECT_EQ(f.host.notices.back(), closedfor("no handshake within 10 s"));
        EXPECT_TRUE(f.host.errors.empty());
    }
    // A connecting side tries again, as after any failure.
    fakelink g;
    g.link.connect("127.0.0.1", true);
    g.net.connected();
    g.net.firetimer();
    EXPECT_FALSE(g.link.linked);
    EXPECT_TRUE(g.net.timer && g.link.autoconnect);
    EXPECT_EQ(g.net.timerms, 2000);
}

// After the handshake: each message, what it changes and what it answers.
TEST(LinkMessages, EachCommandAfterTheHandshake) {
    struct row {
        const char* name;
        std::function<void(fakelink&)> before;
        tlinkmessage in;
        std::vector<tlinkmessage> out;
        std::function<void(fakelink&)> check;
    };
    const row rows[] = {
        {"a sync gives the peer's time",
         nullptr,
         {lc_timesync, 0, 0, 0, 0x80001234},
         {},
         [](fakelink& f) {
             EXPECT_EQ(f.link.peertime, 0x1234u) << "times are 31-bit";
             EXPECT_TRUE(f.link.peerdatareceived && f.link.stopprocessing);
         }},
        {"a transfer start while no transfer is armed is answered with the idle sync at its first bit",
         nullptr,
         {lc_transferstart, 0x5A, 0x81, 0, 1000},
         {},
         [](fakelink& f) {
             EXPECT_TRUE(f.link.offsetknown);
             EXPECT_EQ(f.link.clockoffset, 1000u - 300u);
             EXPECT_EQ(f.link.peertime, 1000u + 128) << "the first bit comes half a bit after the start";
             EXPECT_EQ(f.link.bitperiod, 256u);
             EXPECT_EQ(f.link.inshift, 0x5A);
             f.now = 427;
             f.link.poll();
             EXPECT_TRUE(f.takesent().empty());
             f.now = 428;
             f.link.poll();
             EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_timesync, 1}}));
             EXPECT_TRUE(f.link.transferpending && f.link.releaseonsync && f.link.clockedbypeer);
         }},
        {"a transfer start while our slave transfer is armed is answered with our byte",
         [](fakelink& f) {
             f.serial.SB = 0xC3;
             // The peer's first sync: its 701 is our 0, so its 1000 is just behind our 300.
             f.net.onwait = [&f] { f.net.data(bytes({lc_timesync, 0, 0, 0, 701})); };
             f.link.serialstart(0xC3, false, false);
             f.takesent();
         },
         {lc_transferstart, 0x5A, 0x85, 0, 1000},
         {{lc_transferreply, 0xC3, 0x80, 1}},
         [](fakelink& f) {
             EXPECT_EQ(f.link.peertime, 1000u) << "at double speed no half bit";
             EXPECT_EQ(f.link.bitperiod, 128u);
             EXPECT_FALSE(f.link.releaseonsync);
         }},
        {"a transfer start ahead of the known peer time waits for it",
         [](fakelink& f) {
             f.link.offsetknown = true;
             f.link.clockoffset = 100;
         },
         {lc_transferstart, 0x11, 0x81, 0, 1000},
         {},
         [](fakelink& f) {
             EXPECT_TRUE(f.link.replydeferred);
             EXPECT_EQ(f.link.deferredreply, 1128u);
             f.now = 1027; // the peer's estimate 1127: not yet
             f.link.poll();
             EXPECT_TRUE(f.takesent().empty());
             f.now = 1028;
             f.link.poll();
             EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_timesync, 1}}));
             EXPECT_FALSE(f.link.replydeferred);
         }},
        {"a transfer reply gives the master its byte",
         [](fakelink& f) {
             f.net.onwait = [&f] {
                 f.net.data(bytes({lc_transferreply, 0x99, 0x80, 1}));
                 f.net.onwait = nullptr;
             };
             f.link.serialstart(0x42, true, false);
             EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_transferstart, 0x42, 0x81, 0, 300}}));
         },
         {lc_reserved},
         {},
         [](fakelink& f) {
             EXPECT_TRUE(f.link.replyreceived);
             EXPECT_EQ(f.link.inshift, 0x99);
         }},
        {"message 107 is taken and changes nothing",
         nullptr,
         {lc_reserved, 1, 2, 3, 4},
         {},
         [](fakelink& f) { EXPECT_FALSE(f.link.peerdatareceived); }},
        {"a status without listening again stops our reconnecting",
         [](fakelink& f) { f.link.autoconnect = true; },
         {lc_status, ls_running},
         {},
         [](fakelink& f) {
             EXPECT_TRUE(f.link.peerrunning);
             EXPECT_FALSE(f.link.peerautolistens || f.link.autoconnect || f.link.autolisten);
         }},
        {"a status that finds our slave transfer armed is answered with our byte",
         [](fakelink& f) {
             f.serial.SB = 0x77;
             f.link.peerdatareceived = true;
             f.link.serialstart(0x77, false, false);
         },
         {lc_status, ls_running | ls_autolisten},
         {{lc_transferreply, 0x77, 0x80, 0}},
         nullptr},
        {"bye stops reconnecting and listening again",
         [](fakelink& f) { f.link.autoconnect = f.link.autolisten = true; },
         {lc_bye},
         {},
         [](fakelink& f) {
             EXPECT_FALSE(f.link.autoconnect || f.link.autolisten);
             EXPECT_TRUE(f.link.linked);
         }},
        {"a movie start outside a linked movie is ignored",
         nullptr,
         {lc_moviestart, 0, 0, 0, 50001},
         {},
         [](fakelink& f) { EXPECT_TRUE(f.host.moviestarts.empty()); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fakelink f;
        f.linkedandrunning();
        f.now = 300;
        if (r.before) r.before(f);
        f.link.stopprocessing = false;
        f.net.data(bytes(r.in));
        EXPECT_TRUE(f.host.errors.empty()) << f.host.errors.front();
        EXPECT_EQ(f.takesent(), r.out);
        if (r.check) r.check(f);
    }
}

TEST(LinkMessages, UnknownCommandsAndASecondVersionAreInvalid) {
    for (uint8_t command : {uint8_t(0), uint8_t(2), uint8_t(100), uint8_t(110), uint8_t(157), uint8_t(255),
                            uint8_t(lc_version)}) {
        SCOPED_TRACE(int(command));
        fakelink f;
        f.linkedandrunning();
        f.net.data(bytes({command, 1, 4, 0}));
        EXPECT_EQ(f.host.notices.back(), invaliddata);
        EXPECT_TRUE(f.host.errors.empty());
        EXPECT_FALSE(f.link.linked);
    }
}

TEST(LinkMessages, TheRemotePlayersButtonsReachOurFirstPad) {
    fakelink f;
    tgb gb;
    gb.poweron();
    f.link.attachmachine(&gb);
    f.linkedandrunning();
    f.net.data(bytes({lc_joypad, 3 + 8}));
    EXPECT_EQ(gb.joypad.keystate[0], 0x08);
    EXPECT_EQ(f.link.remotebuttons, 0x08) << "the link window says the peer holds it";
    f.net.data(bytes({lc_joypad, 3}));
    EXPECT_EQ(gb.joypad.keystate[0], 0x00);
    EXPECT_EQ(f.link.remotebuttons, 0);
    EXPECT_EQ(f.link.remotepresses, 1u);
    f.link.remotejoy = false;
    f.net.data(bytes({lc_joypad, 0 + 8}));
    EXPECT_EQ(gb.joypad.keystate[0], 0x00) << "RemoteJoy off";
    // Our second player goes to the peer while connected.
    gb.setkey(1, 5, true);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_joypad, 5 + 8}}));
    EXPECT_EQ(gb.joypad.keystate[1], 0);
    // A peer that leaves holding a button does not leave it held.
    f.link.remotejoy = true;
    f.net.data(bytes({lc_joypad, 7 + 8}));
    EXPECT_EQ(gb.joypad.keystate[0], 0x80);
    f.net.peerclosed();
    EXPECT_EQ(gb.joypad.keystate[0], 0x00);
    f.link.attachmachine(nullptr);
    gb.attachlink(nullptr);
}

TEST(LinkReceiving, MessagesSplitAcrossReadsAreJoined) {
    fakelink f;
    f.accepted();
    const auto in = concat({{lc_version, 1, 4, 0}, {lc_status, 5}, {lc_joypad, 9}, {lc_status, 7}});
    for (uint8_t b : in) f.net.data({b}); // one byte per read
    EXPECT_TRUE(f.link.handshakedone);
    EXPECT_TRUE(f.link.peerrunning && f.link.peerpaused);
    EXPECT_EQ(f.link.buffered(), 0u);
    // Three bytes, then the other five.
    f.net.data({lc_timesync, 0, 0});
    EXPECT_FALSE(f.link.peerdatareceived);
    f.net.data({0, 0x10, 0, 0, 0});
    EXPECT_TRUE(f.link.peerdatareceived);
    EXPECT_EQ(f.link.peertime, 0x10u);
    EXPECT_TRUE(f.host.errors.empty());
}

TEST(LinkReceiving, APeerThatFloodsUsIsCutOffAtTheBufferLimit) {
    fakelink f;
    f.linkedandrunning();
    f.net.data(bytes({lc_transferstart, 1, 0x81, 0, 10})); // holds further messages until the transfer
    ASSERT_TRUE(f.link.transferpending);
    const std::vector<uint8_t> block(4096, lc_reserved);
    size_t fed = 0;
    while (f.link.linked && fed < 2 * tgblinksocket::receivelimit) {
        f.net.data(block);
        fed += block.size();
    }
    EXPECT_FALSE(f.link.linked);
    EXPECT_LE(fed, tgblinksocket::receivelimit + block.size());
    EXPECT_EQ(f.host.notices.back(), invaliddata);
    EXPECT_TRUE(f.host.errors.empty());
}

TEST(LinkMovie, TheAcceptingSideChoosesTheStartAndTheOtherTakesIt) {
    fakelink host;
    host.link.linkedmovie = true;
    host.host.counter = 5000.04L;
    host.accepted();
    host.net.data(bytes({lc_version, 1, 4, 0}));
    const auto sent = host.takesent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], (tlinkmessage{lc_moviestart, 0, 0, 0, 50001}));
    ASSERT_EQ(host.host.moviestarts.size(), 1u);
    EXPECT_NEAR(double(host.host.moviestarts[0]), 5000.1, 1e-6);

    fakelink guest;
    guest.link.linkedmovie = true;
    guest.link.connect("localhost", true);
    guest.net.connected();
    guest.net.data(concat({{lc_version, 1, 4, 0}, {lc_moviestart, 0, 0, 0, 50001}}));
    ASSERT_EQ(guest.host.moviestarts.size(), 1u);
    EXPECT_NEAR(double(guest.host.moviestarts[0]), 5000.1, 1e-6);

    // A start a day away would hold the program: it is refused.
    fakelink far;
    far.link.linkedmovie = true;
    far.link.connect("localhost", true);
    far.net.connected();
    far.net.data(concat({{lc_version, 1, 4, 0}, {lc_moviestart, 0, 0, 0, 50000 + 864000}}));
    EXPECT_TRUE(far.host.moviestarts.empty());
    EXPECT_EQ(far.host.notices.back(), invaliddata);
}

// ---- lock step ----

TEST(LinkLockStep, BothSidesFirstSyncsMatchTheClocksSoAnEarlyTransferWaitsForUs) {
    fakelink f;
    f.now = 5000;
    f.accepted();
    f.net.data(concat({{lc_version, 1, 4, 0}, {lc_status, ls_running | ls_autolisten}}));
    f.takesent();
    f.link.setrunning(true);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_status, ls_running | ls_autolisten},
                                                       {lc_timesync, 0, 0, 0, 5000}}))
        << "both run from now: our time goes out at once";
    // The peer's 70000 is our 5000. Its master starts a transfer at its first instructions, before
    // our program has armed its own.
    f.net.data(bytes({lc_timesync, 0, 0, 0, 70000}));
    EXPECT_EQ(f.link.clockoffset, 65000u);
    f.link.stopprocessing = false;
    f.net.data(bytes({lc_transferstart, 0x42, 0x81, 0, 70020}));
    EXPECT_TRUE(f.takesent().empty()) << "the reply waits until we reach the first bit";
    f.now = 5010;
    f.serial.SB = 0x99;
    f.link.serialstart(0x99, false, false);
    uint8_t in = 0;
    int bits = 0;
    for (; f.now < 5000 + 9 * 256 && bits < 8; f.now += 4) {
        f.link.poll();
        if (f.link.externalclocktick()) {
            in = uint8_t(in << 1 | f.link.shiftbit());
            ++bits;
        }
    }
    EXPECT_EQ(in, 0x42);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_transferreply, 0x99, 0x80, 1}}))
        << "the master gets our byte";
}

TEST(LinkLockStep, WithoutAnOffsetASyncGoesOutEvery2048UnitsAndWaitsForThePeer) {
    fakelink f;
    f.linkedandrunning();
    f.link.rearm(); // a state was loaded: the clocks are matched afresh by the next transfer
    f.net.onwait = [&f] { f.net.data(bytes({lc_timesync, 0, 0, 0, 77})); };
    f.now = 0;
    f.link.poll();
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_timesync, 0, 0, 0, 0}}));
    EXPECT_EQ(f.link.peertime, 77u);
    f.now = 2047;
    f.link.poll();
    EXPECT_TRUE(f.takesent().empty());
    f.now = 2048;
    f.link.poll();
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_timesync, 0, 0, 0, 2048}}));
    EXPECT_EQ(f.link.waits, 2u);
}

TEST(LinkLockStep, AfterATransferEachSideRunsUpToThePeersTime) {
    fakelink f;
    f.linkedandrunning();
    f.now = 0x7FFFFF00; // the peer's clock wraps during the run
    f.net.data(bytes({lc_transferstart, 0xA5, 0x81, 0, 0x7FFFFF80}));
    EXPECT_EQ(f.link.clockoffset, 0x80u);
    f.net.onwait = [&f] { f.net.data(bytes({lc_timesync, 0, 0, 0, 0x40})); };
    // The peer's first bit at 0x7FFFFF80 + 128 = 0 after the wrap: we run until our estimate
    // reaches it, answer, and sync.
    f.now = 0x7FFFFF7F;
    f.link.poll();
    EXPECT_TRUE(f.takesent().empty());
    f.now = 0x7FFFFF80;
    f.link.poll();
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_timesync, 1}}));
    f.link.poll();
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_timesync, 0, 0, 0, 0x7FFFFF80}}));
    EXPECT_FALSE(f.link.transferpending) << "released at the sync: no local transfer was armed";
    EXPECT_EQ(f.link.peertime, 0x40u);
    f.now = 0x7FFFFFBF;
    f.link.poll();
    EXPECT_TRUE(f.takesent().empty());
    f.now = 0x7FFFFFC0;
    f.link.poll();
    EXPECT_EQ(f.takesent().size(), 1u);
}

TEST(LinkLockStep, ASlaveShiftsInEachBitAtTheMastersBitTime) {
    fakelink f;
    f.linkedandrunning();
    f.now = 1000;
    f.serial.SB = 0x3C;
    // The peer's first sync: its 4000 is our 0.
    f.net.onwait = [&f] { f.net.data(bytes({lc_timesync, 0, 0, 0, 4000})); };
    f.link.serialstart(0x3C, false, false);
    f.link.stopprocessing = false;
    f.net.onwait = nullptr;
    f.takesent();
    // The master starts at its 5000, our 1000: we answer with our byte at its first bit.
    f.net.data(bytes({lc_transferstart, 0b10110001, 0x81, 0, 5000}));
    EXPECT_TRUE(f.takesent().empty());
    uint8_t in = 0;
    int bits = 0;
    for (uint32_t t = 1000; t < 1000 + 9 * 256 && bits < 8; t += 16) {
        f.now = t;
        f.link.poll();
        if (f.link.externalclocktick()) {
            EXPECT_EQ(t, 1000u + 128 + uint32_t(bits) * 256) << "bit " << bits;
            in = uint8_t(in << 1 | f.link.shiftbit());
            ++bits;
        }
    }
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(in, 0b10110001);
    EXPECT_FALSE(f.link.transferpending || f.link.clockedbypeer || f.link.transferarmed);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_transferreply, 0x3C, 0x80, 1}}))
        << "our byte, and no syncs while the peer clocks us";
}

TEST(LinkLockStep, AMasterWithoutAnArmedPeerReadsTheIdleLine) {
    fakelink f;
    f.linkedandrunning();
    f.now = 100;
    f.net.onwait = [&f] { f.net.data(bytes({lc_timesync, 1})); };
    f.link.serialstart(0x12, true, false);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_transferstart, 0x12, 0x81, 0, 100}}));
    EXPECT_TRUE(f.link.replyreceived);
    uint8_t in = 0;
    for (int i = 0; i < 8; ++i) in = uint8_t(in << 1 | f.link.shiftbit());
    EXPECT_EQ(in, 0xFF) << "the line left high";
    // The peer answers the next one with its byte.
    f.net.onwait = [&f] { f.net.data(bytes({lc_transferreply, 0x80, 0x80, 1})); };
    f.link.serialstart(0x12, true, true);
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_transferstart, 0x12, 0x83, 0, 100}}));
    in = 0;
    for (int i = 0; i < 8; ++i) in = uint8_t(in << 1 | f.link.shiftbit());
    EXPECT_EQ(in, 0x80);
    // The line now stays at the last bit, low.
    f.net.onwait = [&f] { f.net.data(bytes({lc_timesync, 1})); };
    f.link.serialstart(0x12, true, false);
    in = 0;
    for (int i = 0; i < 8; ++i) in = uint8_t(in << 1 | f.link.shiftbit());
    EXPECT_EQ(in, 0x00);
}

TEST(LinkLockStep, ASlaveArmedBeforeTheLinkCameUpAnswersWithItsByte) {
    fakelink f;
    f.serial.SB = 0x66;
    f.link.serialstart(0x66, false, false); // unlinked: nothing to send, nothing to wait for
    EXPECT_TRUE(f.takesent().empty());
    f.linkedandrunning();
    f.net.data(bytes({lc_transferstart, 0x10, 0x81, 0, 500}));
    f.now = 128; // the master's first bit
    f.link.poll();
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_transferreply, 0x66, 0x80, 1}}));
    // An unlinked master's byte reads 0xFF and leaves no transfer armed behind.
    fakelink g;
    g.link.serialstart(0x01, true, false);
    uint8_t in = 0;
    for (int i = 0; i < 8; ++i) in = uint8_t(in << 1 | g.link.shiftbit());
    EXPECT_EQ(in, 0xFF);
    EXPECT_FALSE(g.link.transferarmed);
}

TEST(LinkLockStep, FourHundredSyncsMakeTheLinkIdle) {
    fakelink f;
    f.linkedandrunning();
    f.net.data(bytes({lc_transferstart, 1, 0x81, 0, 50}));
    ASSERT_TRUE(f.link.offsetknown);
    EXPECT_EQ(f.link.pollinterval(), 32);
    f.speed.doublespeed = 1;
    EXPECT_EQ(f.link.pollinterval(), 16);
    f.speed.doublespeed = 0;
    f.link.transferpending = false;
    uint32_t peer = 50;
    f.net.onwait = [&] {
        peer += 32;
        f.link.stopprocessing = false;
        f.net.data(bytes({lc_timesync, 0, 0, 0, peer}));
    };
    for (int i = 0; i < 400 && f.link.offsetknown; ++i) {
        f.now += 32;
        f.link.poll();
    }
    EXPECT_FALSE(f.link.offsetknown);
    EXPECT_EQ(f.link.pollinterval(), 256);
    EXPECT_EQ(f.link.sync106count, 400);
}

// ---- waits, time-outs, closing ----

TEST(LinkWait, SilenceClosesTheLinkAfterTheTimeout) {
    fakelink f;
    f.linkedandrunning();
    f.link.autoconnect = false;
    f.link.autolisten = false;
    f.net.onwait = [&f] { f.host.wall += 0.5L; };
    f.link.poll();
    EXPECT_FALSE(f.link.linked);
    EXPECT_EQ(f.link.timeouts, 1u);
    EXPECT_GE(f.net.waitcalls, 19);
    EXPECT_LE(f.net.waitcalls, 21);
}

TEST(LinkWait, APausedPeerHoldsTheWaitWithoutATimeoutAndQuitEndsIt) {
    fakelink f;
    f.linkedandrunning();
    f.net.data(bytes({lc_status, ls_running | ls_paused | ls_autolisten}));
    int calls = 0;
    f.net.onwait = [&f] { f.host.wall += 0.5L; };
    f.host.waiting = [&calls] { return ++calls == 100; }; // the user quits after a while
    f.link.poll();
    EXPECT_TRUE(f.link.linked) << "50 s paused did not time out";
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(f.link.timeouts, 0u);
}

TEST(LinkWait, AProgramWithoutAUserGivesUpAPausedPeerThatStaysSilent) {
    fakelink f;
    f.linkedandrunning();
    f.link.pausedsilence = 60;
    f.net.data(bytes({lc_status, ls_running | ls_paused | ls_autolisten}));
    f.net.onwait = [&f] { f.host.wall += 0.5L; };
    f.link.poll();
    EXPECT_FALSE(f.link.linked);
    EXPECT_GE(f.net.waitcalls, 119);
    EXPECT_LE(f.net.waitcalls, 122);
}

TEST(LinkWait, ADisconnectFromTheWindowDuringAWaitEndsIt) {
    fakelink f;
    f.linkedandrunning();
    f.net.onwait = [&f] { f.host.wall += 0.01L; };
    f.host.waiting = [&f] {
        f.link.disconnect();
        return false;
    };
    f.link.poll();
    EXPECT_FALSE(f.link.linked);
    EXPECT_FALSE(f.net.connection || f.net.timer || f.net.listener);
}

TEST(LinkClose, APeerGoneMidTransferLeavesNoTransferFlags) {
    fakelink f;
    f.linkedandrunning();
    f.link.autoconnect = f.link.autolisten = false;
    f.serial.SB = 1;
    f.link.peerdatareceived = true;
    f.link.serialstart(1, false, false);
    f.net.data(bytes({lc_transferstart, 0xF0, 0x81, 0, 10}));
    f.now = 128; // the master's first bit: we answer
    f.link.poll();
    ASSERT_TRUE(f.link.clockedbypeer && f.link.transferpending);
    f.net.peerclosed();
    EXPECT_FALSE(f.link.linked);
    EXPECT_FALSE(f.link.clockedbypeer || f.link.transferpending || f.link.replyreceived ||
                 f.link.offsetknown);
    EXPECT_FALSE(f.link.externalclocktick()) << "the slave waits as with the cable pulled";
    EXPECT_EQ(f.link.shiftbit(), 1);
    EXPECT_EQ(f.link.pollinterval(), 0);
}

TEST(LinkClose, ReconnectsListensAgainOrStaysClosedAsAsked) {
    {
        fakelink f; // connecting side: a lost link is dialled again after 2 s, a failure after 0.5 s
        f.link.connect("[::1]:9000", true);
        EXPECT_EQ(f.net.connecthost, "::1");
        EXPECT_EQ(f.net.connectport, "9000");
        f.net.connected();
        f.net.data(concat({{lc_version, 1, 4, 0}, {lc_status, ls_autolisten}}));
        f.net.peerclosed();
        EXPECT_TRUE(f.net.timer);
        EXPECT_EQ(f.net.timerms, 2000);
        std::string status;
        f.link.statustext(status);
        EXPECT_EQ(status, "connecting");
        f.net.firetimer();
        EXPECT_EQ(f.net.connects, 2);
        f.net.connected(111, "Connection refused");
        EXPECT_TRUE(f.host.errors.empty()) << "reconnecting quietly";
        EXPECT_EQ(f.net.timerms, 500);
        f.link.statustext(status);
        EXPECT_EQ(status, "connecting 111");
        f.link.disconnect();
        EXPECT_FALSE(f.net.timer);
        f.link.statustext(status);
        EXPECT_EQ(status, "");
    }
    {
        fakelink f; // listening side: listens again on the same address
        f.accepted();
        f.net.peerclosed();
        EXPECT_TRUE(f.net.listener);
        EXPECT_EQ(f.net.listens, 2);
        EXPECT_EQ(f.net.listenedport, "8765");
    }
    {
        fakelink f; // a user's connect that fails says so
        f.link.connect("10.0.0.1", false);
        f.net.connected(110, "Connection timed out");
        EXPECT_EQ(f.host.errors,
                  std::vector<std::string>{"Error: Connection failed, error 110 (Connection timed out)"});
        EXPECT_FALSE(f.net.timer);
    }
    {
        fakelink f; // bye: the peer leaves for good
        f.link.connect("h:1", true);
        f.net.connected();
        f.net.data(concat({{lc_version, 1, 4, 0}, {lc_status, ls_autolisten}, {lc_bye}}));
        f.net.peerclosed();
        EXPECT_FALSE(f.net.timer);
    }
}

TEST(LinkClose, DisconnectSaysByeOnlyToAPeerThatListensAgain) {
    fakelink f;
    f.linkedandrunning(); // the peer's status had bit 2
    f.link.disconnect();
    EXPECT_EQ(f.takesent(), (std::vector<tlinkmessage>{{lc_bye}}));
    fakelink g;
    g.accepted();
    g.net.data(concat({{lc_version, 1, 4, 0}, {lc_status, ls_running}}));
    g.takesent();
    g.link.disconnect();
    EXPECT_TRUE(g.takesent().empty());
}

TEST(LinkSetup, ListenAndConnectErrorsAreShown) {
    fakelink f;
    f.net.listenerror = "Address already in use";
    f.link.listen("8765", true);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error: opening port failed: Address already in use"});
    f.host.errors.clear();
    f.link.connect("", true);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error: enter an address"});
    f.host.errors.clear();
    f.net.connecterror = "Network is unreachable";
    f.link.connect("1.2.3.4", false);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{"Error while connecting: Network is unreachable"});
}

// ---- addresses ----

TEST(LinkAddress, ListenAndConnectForms) {
    const struct {
        const char* text;
        bool listen;
        tlinkaddress expected;
    } rows[] = {
        {"9000", true, {"", "9000"}},
        {"", true, {"", "8765"}},
        {"0", true, {"", "0"}},
        {"192.168.1.2", true, {"192.168.1.2", "8765"}},
        {"localhost", true, {"localhost", "8765"}},
        {"::1", true, {"::1", "8765"}},
        {"[::1]:9000", true, {"::1", "9000"}},
        {"0.0.0.0:7000", true, {"0.0.0.0", "7000"}},
        {"127.0.0.1", false, {"127.0.0.1", "8765"}},
        {"127.0.0.1:9000", false, {"127.0.0.1", "9000"}},
        {"[fe80::1]:9000", false, {"fe80::1", "9000"}},
        {"[::1]", false, {"::1", "8765"}},
        {"::1", false, {"::1", "8765"}},
        {"localhost", false, {"localhost", "8765"}},
        {" example.org:80 ", false, {"example.org", "80"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.listen ? parselistenaddress(r.text) : parseconnectaddress(r.text), r.expected);
    }
    const struct {
        const char* text;
        bool listen;
        const char* error;
    } bad[] = {
        {"", false, "enter an address"},
        {"host:", false, "enter an address"},
        {":9000", false, "enter an address"},
        {"[]:1", false, "enter an address"},
        {"host:http", false, "bad port \"http\": a number from 0 to 65535 is needed"},
        {"host:70000", false, "bad port \"70000\": a number from 0 to 65535 is needed"},
        {"host:0", false, "bad port \"0\": a number from 1 to 65535 is needed"},
        {"[::1:9000", false, "missing \"]\" after the IPv6 address"},
        {"[::1]9000", true, "\":\" and a port are expected after \"]\""},
        {"99999", true, "bad port \"99999\": a number from 0 to 65535 is needed"},
        {"my host:9000", false, "bad host \"my host\": a name or an address is needed"},
        {"[a]b]:1", true, "\":\" and a port are expected after \"]\""},
        {"[::1 ]:1", true, "bad host \"::1 \": a name or an address is needed"},
        {"j22:2222:]", false, "bad host \"j22:2222:]\": a name or an address is needed"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            b.listen ? parselistenaddress(b.text) : parseconnectaddress(b.text);
            ADD_FAILURE() << "accepted";
        } catch (const tlinkaddresserror& e) {
            EXPECT_STREQ(e.what(), b.error);
        }
    }
    EXPECT_EQ(linkaddresstext({"::1", "9000"}), "[::1]:9000");
    EXPECT_EQ(linkaddresstext({"example.org", "8765"}), "example.org:8765");
}

} // namespace
