// The link cable's window on the main window: hosting on a port, another program joining, the
// state shown, disconnecting, and the boxes for a taken port and a refused connection.
#include "driver/linkcable.h"
#include "driver/mainloop.h"
#include "link/gblinksocket.h"
#include "net/nettransport.h"
#include "ui/formlink.h"
#include "ui/formmain.h"
#include "ui/gfxqtoutputs.h"
#include "ui/messagebox.h"
#include <QApplication>
#include <QCheckBox>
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
    EXPECT_FALSE(form->hostbutton()->isEnabled());
    peer.link.setrunning(true);
    EXPECT_TRUE(until([&] { return w->loop().link().peerrunning; }, &peer));
    EXPECT_EQ(form->statuslabel()->text(), "linked");
    EXPECT_EQ(form->peerlabel()->text(), "running");
    EXPECT_NE(w->loop().caption().find("(linked)"), std::string::npos) << w->loop().caption();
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

} // namespace
