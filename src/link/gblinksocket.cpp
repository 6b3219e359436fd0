#include "link/gblinksocket.h"
#include "link/linkaddress.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace yub {

namespace {

long double steadyseconds() {
    return std::chrono::duration<long double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Consecutive time syncs after which the link counts as idle: the clock offset is dropped and the
// serial port is checked less often.
constexpr int idlesyncs = 400;
// While the offset is unknown, a sync goes out every this many units.
constexpr uint32_t idlesyncperiod = 2048;

} // namespace

std::string linkseconds(long double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(seconds));
    return text;
}

// Reads the steady clock despite its name, so setting the computer's time can neither trigger nor
// delay the time-outs in wait.
long double tlinkhost::linkwallclock() { return steadyseconds(); }
long double tlinkhost::linkcounter() { return steadyseconds(); }

tgblinksocket::tgblinksocket(tlinktransport& t, tlinkhost& h) : transport(t), host(h) {
    transport.setevents(this);
}

tgblinksocket::~tgblinksocket() {
    // Events are detached first, so that closing the connection cannot call back into an object
    // being destroyed. The transport has to outlive this object.
    transport.setevents(nullptr);
    transport.stoptimer();
    transport.close();
    transport.closelistener();
}

void tgblinksocket::attachmachine(tlinkmachine* m) {
    machine = m;
    if (!m) return;
    m->attachlink(this);
    localclock = [m] { return m->accessclock(); };
}

// Link times wrap at linktimemask. Compare them with notbefore and advance them with linkadd; a
// plain < or + goes wrong at the wrap.
uint32_t tgblinksocket::localtime() const { return localclock ? localclock() & linktimemask : 0; }

// The result of pollinterval depends on linked and on sync106count reaching idlesyncs, so code
// that changes either has to call this.
void tgblinksocket::timingchanged() {
    if (machine) machine->serialtimingchanged();
}

void tgblinksocket::statuschanged() {
    std::string s;
    statustext(s);
    // Only a changed text reaches the host, so callers need not check first; poll calls this after
    // every sync.
    if (s == shownstatus) return;
    shownstatus = s;
    host.linkstatuschanged();
}

// ---- sending ----

void tgblinksocket::countmessage(uint8_t command) {
    // Sent and received messages both count, so an exchange of one sync each way adds two and 200
    // such exchanges reach the limit of 400. Any other command starts the count again.
    const bool idlebefore = sync106count >= idlesyncs;
    if (command != lc_timesync)
        sync106count = 0;
    else if (sync106count < idlesyncs && ++sync106count == idlesyncs && peertimeset) {
        // Nothing but syncs for a while: the next transfer measures the offset afresh.
        peertimeset = false;
        offsetknown = false;
        replydeferred = false;
    }
    // Crossing the limit in either direction changes the poll interval between 32 and 256 units.
    if (idlebefore != (sync106count >= idlesyncs)) timingchanged();
}

void tgblinksocket::send(const tlinkmessage& m) {
    if (!linked) return;
    countmessage(m.command);
    const auto bytes = encodelink(m);
    transport.send(bytes.data(), bytes.size());
    ++messagessent;
}

void tgblinksocket::sendstatus() {
    // Before the handshake the peer takes any command but the version as invalid data and closes,
    // so the status has to wait.
    if (!linked || !handshakedone) return;
    send({lc_status, uint8_t((running ? ls_running : 0) | (localpaused ? ls_paused : 0) |
                             (autolistensetting ? ls_autolisten : 0))});
}

void tgblinksocket::sendjoypad(int player, int button, bool pressed) {
    (void)player;
    // Bits 0 to 2 hold the button and bit 3 the pressed state: button 5 is sent as 13 when pressed
    // and as 5 when released. The peer's handle unpacks it the same way.
    if (linked && handshakedone) send({lc_joypad, uint8_t((button & 7) + (pressed ? 8 : 0))});
}

// ---- connection set-up ----

void tgblinksocket::listen(const std::string& address, bool al) {
    if (!address.empty()) {
        listenaddress = address;
        boundport = 0;
    }
    if (linked) return;
    autolisten = al;
    transport.stoptimer();
    autoconnect = false;
    transport.close();
    transport.closelistener();
    openlistener();
    statuschanged();
}

void tgblinksocket::openlistener() {
    tlinkaddress a;
    try {
        a = parselistenaddress(listenaddress);
    } catch (const tlinkaddresserror& e) {
        autolisten = false;
        host.linkerror(e.what(), "Error");
        return;
    }
    // Port 0 asks for any free port once: listening again keeps the one the peer was told.
    if (a.port == "0" && boundport) a.port = std::to_string(boundport);
    if (const std::string why = transport.listen(a.host, a.port); !why.empty()) {
        autolisten = false;
        host.linkerror("opening port failed: " + why, "Error");
        return;
    }
    boundport = transport.listenport();
}

void tgblinksocket::cancellisten() {
    autolisten = false;
    transport.closelistener();
    statuschanged();
}

void tgblinksocket::connect(const std::string& address, bool ac) {
    if (transport.hasconnection()) return;
    transport.closelistener();
    autolisten = false;
    if (!address.empty()) connectaddress = address;
    autoconnect = ac;
    tlinkaddress a;
    try {
        a = parseconnectaddress(connectaddress);
    } catch (const tlinkaddresserror& e) {
        autoconnect = false;
        host.linkerror(e.what(), "Error");
        statuschanged();
        return;
    }
    if (const std::string why = transport.connect(a.host, a.port); !why.empty()) {
        host.linkerror(why, "Error while connecting");
        transport.close();
        // With autoconnect set, this starts the timer for another attempt, even though the error
        // has been shown.
        afterclose();
    }
    statuschanged();
}

void tgblinksocket::disconnect() {
    autoconnect = false;
    autolisten = false;
    if (linked && peerautolistens) send({lc_bye});
    transport.stoptimer();
    transport.close();
    if (linked) {
        linked = false;
        forgettransfer();
        checkbothrunning();
        releaseremotebuttons();
        timingchanged();
    }
    transport.closelistener();
    statuschanged();
}

void tgblinksocket::netaccepted() {
    // The link has one partner, so the port closes as soon as somebody has connected.
    transport.closelistener();
    // The accepting end is the one that picks the start time of a linked movie in takeversion.
    accepted = true;
    startlink();
}

void tgblinksocket::netconnected(int error, const std::string& text) {
    if (error == 0) {
        lasterror.clear();
        connectfailed = false;
        accepted = false;
        startlink();
        return;
    }
    transport.close();
    if (autoconnect) {
        // While retrying, the error number goes into the status text instead of a message: error
        // 111 shows as "connecting 111" until an attempt succeeds.
        lasterror = std::to_string(error);
        connectfailed = true;
    } else {
        host.linkerror("Connection failed, error " + std::to_string(error) +
                           (text.empty() ? "" : " (" + text + ")"),
                       "Error");
    }
    afterclose();
}

void tgblinksocket::startlink() {
    if (linked) return;
    linked = true;
    peeraddress = transport.peeraddress();
    notice(accepted ? "other GB connected from " + peeraddress
                    : "connected to the other GB at " + peeraddress);
    // The one connection is held for a peer that speaks: one that has not sent its version and a
    // status within the time-out is given up, and the port is free again.
    transport.starttimer(int(timeoutseconds * 1000));
    handshakedone = peerstatusknown = peerrunning = peerpaused = peerautolistens = false;
    remotebuttons = 0;
    remotepresses = 0;
    bothrunning = peerstartpending = false;
    receivebuffer.clear();
    readpos = 0;
    forgettransfer();
    sync106count = 0;
    transport.setnodelay();
    send({lc_version, linkversion[0], linkversion[1], linkversion[2]});
    statuschanged();
    timingchanged();
}

// The bookkeeping of a transfer with the peer. A local transfer that is armed stays armed: the
// machine's port waits as it would with the cable pulled.
void tgblinksocket::forgettransfer() {
    transferpending = releaseonsync = stopprocessing = peerdatareceived = false;
    replyreceived = clockedbypeer = false;
    peertimeset = offsetknown = replydeferred = false;
    bitsshifted = 0;
    // All ones is what an unplugged cable delivers, so bits read before the peer has sent a byte
    // are 1.
    inshift = 0xFF;
}

void tgblinksocket::netclosed() {
    transport.close();
    const bool was = linked;
    afterclose();
    if (was) notice("link with " + peeraddress + " closed by the other GB");
}

void tgblinksocket::closeconnection() {
    transport.close();
    afterclose();
}

void tgblinksocket::afterclose() {
    const bool was = linked;
    linked = false;
    handshakedone = false;
    forgettransfer();
    checkbothrunning();
    releaseremotebuttons();
    if (was) timingchanged();
    transport.stoptimer();
    if (autolisten && !autoconnect) {
        openlistener();
    } else if (autoconnect) {
        transport.starttimer(connectfailed ? 500 : 2000);
    }
    statuschanged();
}

void tgblinksocket::nettimer() {
    transport.stoptimer();
    if (linked) {
        if (!peerstatusknown) giveup("no handshake within " + linkseconds(timeoutseconds) + " s", true);
        return;
    }
    if (autoconnect) connect(connectaddress, true);
}

void tgblinksocket::notice(const std::string& text) {
    lastevent = text;
    host.linknotice(text);
}

void tgblinksocket::giveup(const std::string& why, bool reconnect) {
    if (!reconnect) autoconnect = false;
    closeconnection();
    notice("link with " + peeraddress + " closed: " + why);
}

void tgblinksocket::invaliddata() { giveup("Received invalid data.", false); }

void tgblinksocket::pump() { transport.poll(); }

// ---- receiving ----

void tgblinksocket::netdata(const uint8_t* data, size_t size) {
    if (!linked) return;
    lastheard = host.linkwallclock();
    // Bytes pile up while processbuffer is held by a pending transfer. A peer that sends more than
    // receivelimit in that time loses the link.
    if (buffered() + size > receivelimit) {
        invaliddata();
        return;
    }
    if (readpos > 0 && readpos == receivebuffer.size()) {
        receivebuffer.clear();
        readpos = 0;
    }
    receivebuffer.insert(receivebuffer.end(), data, data + size);
    processbuffer();
}

void tgblinksocket::processbuffer() {
    // A timing message sets stopprocessing, which leaves later messages in the buffer until wait
    // clears it. This way the machine acts on one timing message before the next overwrites
    // peertime or inbyte.
    while (linked && !transferpending && !stopprocessing) {
        // Before the handshake the very first byte tells a stranger apart.
        if (!handshakedone && buffered() > 0 && receivebuffer[readpos] != lc_version) {
            invaliddata();
            return;
        }
        if (buffered() < linkmessagesize) break;
        const tlinkmessage m = decodelink(receivebuffer.data() + readpos);
        readpos += linkmessagesize;
        if (!handle(m)) return;
    }
    // Consumed bytes are dropped in bulk, when all are read or 4096 have gathered, which saves
    // moving the rest after every message.
    if (readpos >= 4096 || readpos == receivebuffer.size()) {
        receivebuffer.erase(receivebuffer.begin(), receivebuffer.begin() + std::ptrdiff_t(readpos));
        readpos = 0;
    }
}

bool tgblinksocket::handle(const tlinkmessage& m) {
    ++messagesreceived;
    if (!knownlinkcommand(m.command) || (handshakedone == (m.command == lc_version))) {
        invaliddata();
        return false;
    }
    countmessage(m.command);
    switch (m.command) {
        case lc_version: takeversion(m); break;
        case lc_joypad: takejoypad(m); break;
        case lc_transferstart: taketransferstart(m); break;
        case lc_transferreply:
            stopprocessing = true;
            peerdatareceived = true;
            inbyte = m.b1;
            inflags = m.b2;
            if (!replyreceived) {
                inshift = m.b1;
                bitsshifted = 0;
            }
            replyreceived = true;
            break;
        case lc_timesync:
            stopprocessing = true;
            peerdatareceived = true;
            peertime = m.value & linktimemask;
            peertimeset = true;
            if (peerstartpending && m.b1 == 0) takepeerstart(m);
            if (internalclock && transferarmed && m.b1 == 1) {
                bitsshifted = 0;
                replyreceived = true;
            }
            break;
        case lc_reserved: break;
        case lc_status: takestatus(m); break;
        case lc_bye:
            autoconnect = false;
            autolisten = false;
            break;
        case lc_moviestart: takemoviestart(m); break;
    }
    return linked;
}

void tgblinksocket::takeversion(const tlinkmessage& m) {
    if (!((m.b1 >= 1 && m.b1 <= 10) || (m.b1 == 0 && m.b2 == 0x55))) {
        invaliddata();
        return;
    }
    if (m.b1 != linkversion[0] || m.b2 != linkversion[1] || m.b3 != linkversion[2]) {
        giveup("You're using different versions of YUB", false);
        return;
    }
    handshakedone = true;
    sendstatus();
    if (linkedmovie && accepted) {
        const long long d = std::llround(host.linkcounter() * 10) + 1;
        host.linkmoviestart(d * 0.1L);
        send({lc_moviestart, 0, 0, 0, uint32_t(d)});
    }
    statuschanged();
}

// Both consoles are running from the moment each learnt that the other does: that moment is the
// same on both clocks. Without it, the first transfer start would fix the offset at the time it
// arrives, and a slave that had not yet run its first instructions would answer a master's
// transfer as if it had no transfer armed (the master reads 0xFF, the slave never gets its byte).
void tgblinksocket::checkbothrunning() {
    const bool now = linkedandrunning();
    if (now == bothrunning) return;
    bothrunning = now;
    peerstartpending = now;
    if (!now) return;
    bothsince = localtime();
    offsetknown = replydeferred = false;
    nextidlesync = bothsince;
    send({lc_timesync, 0, 0, 0, bothsince});
}

void tgblinksocket::takepeerstart(const tlinkmessage& m) {
    peerstartpending = false;
    clockoffset = ((m.value & linktimemask) - bothsince) & linktimemask;
    offsetknown = true;
}

void tgblinksocket::taketransferstart(const tlinkmessage& m) {
    stopprocessing = true;
    // A peer that sent no sync first: its transfer start sets the offset.
    peerstartpending = false;
    transferpending = true;
    const uint32_t value = m.value & linktimemask;
    if (!offsetknown) {
        clockoffset = (value - localtime()) & linktimemask;
        offsetknown = true;
    }
    releaseonsync = !transferarmed || internalclock;
    inbyte = m.b1;
    inflags = m.b2;
    peertime = value;
    peertimeset = true;
    bitperiod = (m.b2 & 4) ? 128 : 256;
    // At normal speed the first bit comes half a bit period after the start.
    if (!(m.b2 & 4)) peertime = linkadd(peertime, bitperiod / 2);
    peerdatareceived = true;
    inshift = m.b1;
    bitsshifted = 0;
    replydeferred = false;
    // The answer goes out when we reach the first bit, not when the start arrives: a slave that
    // arms its transfer before that bit (half a bit after the master's start at normal speed)
    // takes the whole byte, as on the hardware, even when the start came before it had run at all.
    if (notbefore(peertime, peerestimate())) {
        replydeferred = true;
        deferredreply = peertime;
    } else {
        replytopeer();
    }
    replyreceived = true;
}

void tgblinksocket::replytopeer() {
    clockedbypeer = true;
    replydeferred = false;
    if (!transferarmed || internalclock)
        send({lc_timesync, 1});
    else
        send({lc_transferreply, serial->SB, 0x80, 1});
}

void tgblinksocket::takejoypad(const tlinkmessage& m) {
    if (!remotejoy || !machine) return;
    const int button = m.b1 & 7;
    const bool pressed = (m.b1 & 8) != 0;
    const uint8_t bit = uint8_t(1 << button);
    if (pressed && !(remotebuttons & bit)) ++remotepresses;
    remotebuttons = uint8_t(pressed ? remotebuttons | bit : remotebuttons & ~bit);
    machine->setkey(0, button, pressed);
}

// A peer that leaves while holding a button does not leave it held on our pad.
void tgblinksocket::releaseremotebuttons() {
    for (int button = 0; button < 8; ++button)
        if ((remotebuttons >> button & 1) && machine) machine->setkey(0, button, false);
    remotebuttons = 0;
}

void tgblinksocket::takestatus(const tlinkmessage& m) {
    if (!peerstatusknown) {
        peerstatusknown = true;
        transport.stoptimer(); // the handshake's time-out
    }
    peerrunning = m.b1 & ls_running;
    peerpaused = m.b1 & ls_paused;
    peerautolistens = m.b1 & ls_autolisten;
    if (!peerautolistens) autoconnect = autolisten = false;
    checkbothrunning();
    if (linkedandrunning() && transferarmed && !internalclock) {
        send({lc_transferreply, serial->SB, 0x80, 0});
        replyreceived = false;
        bitsshifted = 0;
        clockedbypeer = false;
    }
    statuschanged();
}

void tgblinksocket::takemoviestart(const tlinkmessage& m) {
    if (!linkedmovie || accepted) return;
    // Both programs run on one computer and read one counter: a start far from now is not a peer
    // of ours, and waiting for it would hold the program.
    const long double start = int32_t(m.value) * 0.1L;
    if (std::fabs(start - host.linkcounter()) > moviestartwindow) {
        invaliddata();
        return;
    }
    host.linkmoviestart(start);
}

// ---- the machine's side ----

int32_t tgblinksocket::pollinterval() {
    if (!linked) return 0;
    const int ds = speed->doublespeed ? 1 : 0;
    // Double speed halves the interval, giving 16 or 128 units.
    return (sync106count < idlesyncs ? 32 : 256) >> ds;
}

void tgblinksocket::poll() {
    if (!linkedandrunning()) return;
    if (replydeferred) {
        if (notbefore(peerestimate(), deferredreply)) replytopeer();
        return;
    }
    // During a byte clocked by the peer, externalclocktick does the pacing and no sync is sent.
    if (clockedbypeer && transferarmed) return;
    const uint32_t now = localtime();
    // Without an offset, syncs follow a fixed schedule. With one, a sync goes out once our
    // estimate of the peer's time has reached the last time it gave, so the machine that gets
    // ahead is the one that waits.
    if (!offsetknown) {
        if (!notbefore(now, nextidlesync)) return;
        nextidlesync = linkadd(now, idlesyncperiod);
    } else if (!peertimeset || !notbefore(peerestimate(), peertime)) {
        return;
    }
    send({lc_timesync, 0, 0, 0, now});
    ++syncssent;
    // Cleared before the wait, which an earlier message would otherwise end at once.
    peerdatareceived = false;
    if (releaseonsync && !transferarmed) {
        transferpending = false;
        releaseonsync = false;
    }
    wait(0);
    statuschanged();
}

void tgblinksocket::wait(int mode) {
    stopprocessing = false;
    if (transferpending || inwait) return;
    inwait = true;
    ++waits;
    const long double begun = host.linkwallclock();
    long double start = begun, lastwindow = begun, pausedsince = 0;
    bool timedout = false;
    for (;;) {
        if (buffered() >= linkmessagesize) {
            // One timing message per pass: the end condition is checked after each.
            stopprocessing = false;
            processbuffer();
        }
        if (!linkedandrunning()) break;
        if (mode == 0 ? peerdatareceived : internalclock ? replyreceived : peerdatareceived) break;
        const long double now = host.linkwallclock();
        if (!peerpaused)
            pausedsince = 0;
        else if (pausedsince == 0)
            pausedsince = now;
        else if (pausedsilence > 0 && now - std::max(pausedsince, lastheard) >= pausedsilence) {
            timedout = true;
            break;
        }
        if (peerpaused || localpaused)
            start = now; // a paused side is not silent: the time-out starts again
        else if (now - start >= timeoutseconds) {
            timedout = true;
            break;
        }
        if (now - lastwindow >= 0.02L) {
            lastwindow = now;
            if (host.linkwaiting()) break;
            if (!linkedandrunning()) break;
        }
        transport.waitevents(peerpaused ? 5 : 1);
    }
    const long double took = host.linkwallclock() - begun;
    waitseconds += took;
    if (mode == 0 && peerdatareceived) roundtrip = roundtrip == 0 ? took : roundtrip * 0.9L + took * 0.1L;
    inwait = false;
    if (timedout) {
        ++timeouts;
        giveup("no answer from the other GB for " + linkseconds(timeoutseconds) + " s", true);
    }
}

void tgblinksocket::serialstart(uint8_t data, bool internal, bool fast) {
    transferstate = uint8_t(0x80 + (internal ? 1 : 0) + (fast ? 2 : 0));
    sbvalue = data;
    // The port's state is kept also while unlinked: a slave armed before the link came up answers
    // the master's first byte with its own.
    replyreceived = false;
    bitsshifted = 0;
    clockedbypeer = false;
    transferarmed = true;
    internalclock = internal;
    if (!linkedandrunning()) return;
    // A start that arrived before the slave was armed must not keep wait from running.
    if (!internal) transferpending = false;
    if (internal)
        send({lc_transferstart, data, uint8_t(0x81 + (fast ? 2 : 0) + (speed->doublespeed ? 4 : 0)), 0,
              localtime()});
    wait(1);
}

void tgblinksocket::serialstop() {
    transferstate = 0;
    transferarmed = false;
}

bool tgblinksocket::externalclocktick() {
    if (!clockedbypeer || !transferarmed || !offsetknown || !peertimeset) return false;
    if (!notbefore(peerestimate(), peertime)) return false;
    // One call yields at most one bit, so a machine that is late catches up over several calls.
    peertime = linkadd(peertime, bitperiod);
    return true;
}

int tgblinksocket::shiftbit() {
    if (!linkedandrunning()) {
        // An unplugged cable reads 1; the master's byte still ends after eight bits.
        if (internalclock && transferarmed && ++bitsshifted > 7) {
            bitsshifted = 0;
            transferarmed = internalclock = false;
            transferstate = 0;
        }
        return 1;
    }
    const int bit = inshift >> 7 & 1;
    if (internalclock || clockedbypeer) {
        // The line keeps the level of the last bit: after a whole byte it reads 0x00 or 0xFF.
        inshift = uint8_t(inshift << 1 | (inshift & 1));
        if (++bitsshifted > 7) {
            replyreceived = clockedbypeer = false;
            bitsshifted = 0;
            transferpending = false;
            // The port clears its start bit when the byte is done: no transfer is armed now.
            transferarmed = internalclock = false;
            transferstate = 0;
        }
    }
    return bit;
}

void tgblinksocket::rearm() {
    // The clock moved with the state: it no longer matches the peer's start.
    offsetknown = peerstartpending = false;
    nextidlesync = localtime();
}

void tgblinksocket::resetlink() {
    transferpending = replyreceived = internalclock = clockedbypeer = transferarmed = false;
    transferstate = 0;
    nextidlesync = 0;
    replydeferred = false;
    offsetknown = peerstartpending = false;
}

void tgblinksocket::setrunning(bool on) {
    running = on;
    sendstatus();
    checkbothrunning();
}

void tgblinksocket::setpaused(bool on) {
    paused = on;
    // The peer hears of a pause only while this end runs; paused itself is recorded either way.
    if (!running) return;
    localpaused = on;
    sendstatus();
}

void tgblinksocket::statustext(std::string& out) {
    if (linked && handshakedone && peerpaused)
        out = "other GB paused";
    else if (linked && !handshakedone)
        out = "waiting for data";
    else if (linked && !peerrunning)
        out = "linked, other GB inactive";
    else if (linked)
        out = "linked";
    else if (transport.listening())
        out = "listening";
    else if (transport.hasconnection() || transport.timerrunning())
        out = lasterror.empty() ? "connecting" : "connecting " + lasterror;
    else
        out.clear();
}

} // namespace yub
