// The link cable's window on the main window: hosting on a port, another program joining, the
// state shown, disconnecting, and the boxes for a taken port and a refused connection.
#include "driver/linkcable.h"
#include "link/gblinksocket.h"
#include "link/rawpeer.h"
#include "net/nettransport.h"
#include "settings/settingsloop.h"
#include "ui/formlink.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/messagebox.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace yub;

namespace {

// The other program, in this process: a link over its own TCP transport.
struct tpeerprogram : tlinkhost {
    tnettransport net;
    tgblinksocket link{net, *this};
    std::vector<std::string> errors;
    void linkerror(const std::string& text, const std::string&) override { errors.push_back(text); }
};

// A port nobody listens on: bound, read and closed again.
int closedport(bool keepbound, int& fd) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (keepbound) ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (!keepbound) ::close(fd);
    return ntohs(a.sin_port);
}

class linkwindow : public testing::Test {
  protected:
    void SetUp() override {
        registerqtoutputs();
        previous = setmessageboxhook([this](const std::string& text, const std::string& caption, int) {
            boxes.push_back(caption + ": " + text);
            return int(id_ok);
        });
        w = std::make_unique<TFormmain>();
        w->loop().settings.WaveOut = false;
        w->loop().applysettings(true);
        w->show();
        w->cmdlink();
        form = w->linkwindow();
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        w.reset();
        setmessageboxhook(previous);
    }
    // Lets both programs handle their events until done() or 5 s.
    bool until(const std::function<bool()>& done, tpeerprogram* peer = nullptr) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) {
            w->loop().processmessages();
            if (peer) peer->net.waitevents(5);
        }
        form->refresh();
        return done();
    }
    std::unique_ptr<TFormmain> w;
    TFormlink* form = nullptr;
    std::vector<std::string> boxes;
    tmessageboxhook previous;
};

TEST_F(linkwindow, HostsAPortThatAnotherProgramJoinsAndDisconnects) {
    form->portedit()->setText("0");
    form->hostbutton()->click();
    const QString status = form->statuslabel()->text();
    ASSERT_TRUE(status.startsWith("listening on port ")) << status.toStdString();
    EXPECT_EQ(w->loop().settings.LinkListenAddr, "0") << "the typed text is kept";
    const std::string port = status.mid(18).toStdString();

    tpeerprogram peer;
    peer.link.connect("[::1]:" + port, false);
    ASSERT_TRUE(until([&] { return peer.link.connected() && w->loop().link().connected(); }, &peer));
    EXPECT_EQ(form->statuslabel()->text(), "linked, other GB inactive");
    EXPECT_EQ(form->peerlabel()->text(), "inactive");
    const QString from = form->peeraddresslabel()->text();
    EXPECT_TRUE(from.startsWith("[::1]:")) << from.toStdString();
    EXPECT_EQ(form->eventlabel()->text(), "other GB connected from " + from);
    EXPECT_NE(w->loop().caption().find("other GB connected from " + from.toStdString()), std::string::npos)
        << w->loop().caption();
    EXPECT_FALSE(form->hostbutton()->isEnabled());
    peer.link.setrunning(true);
    EXPECT_TRUE(until([&] { return w->loop().link().peerrunning; }, &peer));
    EXPECT_EQ(form->statuslabel()->text(), "linked");
    EXPECT_EQ(form->peerlabel()->text(), "running");
    EXPECT_TRUE(until(
        [&] {
            w->loop().updatecaption(); // as the running game's frames would
            return w->loop().caption().find("(linked)") != std::string::npos;
        },
        &peer))
        << "once the notice has gone: " << w->loop().caption();
    peer.link.setpaused(true);
    EXPECT_TRUE(until([&] { return w->loop().link().peerpaused; }, &peer));
    EXPECT_EQ(form->statuslabel()->text(), "other GB paused");

    form->disconnectbutton()->click();
    EXPECT_TRUE(until([&] { return !peer.link.linked; }, &peer)) << "the other program hears of it";
    form->refresh();
    EXPECT_EQ(form->statuslabel()->text(), "not connected");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(linkwindow, ATakenPortAndARefusedConnectionAreSaidPlainly) {
    int fd = -1;
    const int taken = closedport(true, fd);
    form->portedit()->setText(QString::number(taken));
    form->hostbutton()->click();
    ::close(fd);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: opening port failed: Address already in use");

    const int nobody = closedport(false, fd);
    form->addressedit()->setText("127.0.0.1:" + QString::number(nobody));
    w->loop().settings.LinkAutoConnect = true;
    for (QCheckBox* c : form->findChildren<QCheckBox*>())
        if (c->text().startsWith("Connect again")) c->setChecked(false);
    form->joinbutton()->click();
    ASSERT_TRUE(until([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1], "Error: Connection failed, error 111 (Connection refused)");
    EXPECT_FALSE(w->loop().settings.LinkAutoConnect);
}

// Where the host listens: the choice becomes the setting and the transport's listener, and a peer
// from this computer is named when it connects.
TEST_F(linkwindow, HostsOnThisComputerOnlyAndNamesThePeer) {
    QComboBox* where = form->wherebox();
    EXPECT_EQ(where->currentText(), "All networks") << "the setting's 8765 listens everywhere";
    EXPECT_EQ(form->portedit()->text(), "8765");
    const int local = where->findText("This computer only");
    ASSERT_GE(local, 0);
    where->setCurrentIndex(local);
    form->portedit()->setText("0");
    form->hostbutton()->click();
    EXPECT_EQ(w->loop().settings.LinkListenAddr, "localhost:0");
    const QString status = form->statuslabel()->text();
    ASSERT_TRUE(status.startsWith("listening on port ") && status.endsWith(", this computer only"))
        << status.toStdString();
    const std::string port = status.mid(18).section(',', 0, 0).toStdString();

    linktest::tpeer peer(port);
    ASSERT_GE(peer.fd, 0);
    peer.send({lc_version, 1, 4, 0});
    peer.send({lc_status, ls_autolisten}); // not running: the window's game goes on alone
    ASSERT_TRUE(until([&] { return w->loop().link().handshakecomplete(); }));
    EXPECT_EQ(form->peeraddresslabel()->text().toStdString(), peer.address());
    EXPECT_EQ(form->eventlabel()->text().toStdString(), "other GB connected from " + peer.address());

    // The peer's second player plays our first pad: the window says so, and what it holds.
    EXPECT_EQ(form->buttonslabel()->text(), "applied to our first pad when pressed");
    peer.send({lc_joypad, 7 + 8});
    peer.send({lc_joypad, 4 + 8});
    ASSERT_TRUE(until([&] { return w->loop().link().remotebuttons == 0x90; }));
    EXPECT_EQ(form->buttonslabel()->text(), "applied to our first pad: A, start held");
    peer.send({lc_joypad, 7});
    peer.send({lc_joypad, 4});
    ASSERT_TRUE(until([&] { return w->loop().link().remotebuttons == 0; }));
    EXPECT_EQ(form->buttonslabel()->text(), "applied to our first pad (2 presses)");
    w->loop().link().remotejoy = false;
    form->refresh();
    EXPECT_EQ(form->buttonslabel()->text(), "not applied (RemoteJoy is off)");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// What a stranger does at the port closes its connection with a passing notice in the caption and
// the window, never a box that would stop the game; one that does not finish the handshake is
// given up after the time-out. Either way the port listens again for the next.
TEST_F(linkwindow, StrangersAreDroppedWithANoticeAndNoBox) {
    tgblinksocket& link = w->loop().link();
    link.timeoutseconds = 0.5;
    form->portedit()->setText("0");
    for (QCheckBox* c : form->findChildren<QCheckBox*>())
        if (c->text().startsWith("Wait for the next player")) c->setChecked(true);
    form->hostbutton()->click();
    const std::string port = form->statuslabel()->text().mid(18).toStdString();
    ASSERT_FALSE(port.empty());
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } rows[] = {
        {"text", {'G', 'E', 'T', ' ', '/'}, "Received invalid data."},
        {"an unknown command after the version",
         {1, 1, 4, 0, 0, 0, 0, 0, 0xEE, 0, 0, 0, 0, 0, 0, 0},
         "Received invalid data."},
        {"another version", {1, 1, 9, 0, 0, 0, 0, 0}, "You're using different versions of YUB"},
        {"a version and then nothing", {1, 1, 4, 0, 0, 0, 0, 0}, "no handshake within 0.5 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(until([&] { return w->loop().linkcable().transport().listening(); }))
            << "listening again";
        linktest::tpeer peer(port);
        ASSERT_GE(peer.fd, 0);
        peer.sendraw(row.bytes);
        const std::string notice = "link with " + peer.address() + " closed: " + row.why;
        ASSERT_TRUE(until([&] { return link.lastevent == notice; })) << link.lastevent;
        EXPECT_EQ(form->eventlabel()->text().toStdString(), notice);
        EXPECT_NE(w->loop().caption().find(notice), std::string::npos) << w->loop().caption();
        EXPECT_FALSE(link.linked);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

} // namespace
