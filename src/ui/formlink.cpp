#include "ui/formlink.h"
#include "driver/input.h"
#include "driver/linkcable.h"
#include "link/linkaddress.h"
#include "settings/settingsloop.h"
#include "ui/formmain.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace yub {

TFormlink::TFormlink(TFormmain& w) : QDialog(&w), window(w) {
    setWindowTitle(tr("Link cable"));
    tsettings& s = window.loop().settings;
    auto* layout = new QVBoxLayout(this);

    auto* hostbox = new QGroupBox(tr("Host a game"), this);
    auto* hostform = new QFormLayout(hostbox);
    where = new QComboBox(hostbox);
    where->setToolTip(tr("Who can join: programs on this computer only, those that reach one of its "
                         "addresses, or those that reach any of them"));
    hostform->addRow(tr("Listen on:"), where);
    port = new QLineEdit(hostbox);
    port->setToolTip(tr("A port from 1 to 65535 (8765 unless agreed otherwise), or 0 for any free one"));
    hostform->addRow(tr("Port:"), port);
    fillwhere(s.LinkListenAddr);
    autolisten = new QCheckBox(tr("Wait for the next player when one leaves"), hostbox);
    autolisten->setChecked(s.LinkAutoListen);
    hostform->addRow(autolisten);
    addresses = new QLabel(hostbox);
    addresses->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addresses->setWordWrap(true);
    hostform->addRow(tr("This computer:"), addresses);
    host = new QPushButton(tr("Host"), hostbox);
    hostform->addRow(host);
    layout->addWidget(hostbox);

    auto* joinbox = new QGroupBox(tr("Join a game"), this);
    auto* joinform = new QFormLayout(joinbox);
    address = new QLineEdit(QString::fromStdString(s.LinkConnectAddr), joinbox);
    address->setToolTip(tr("host:port, or [IPv6 address]:port; the port is 8765 when left out"));
    joinform->addRow(tr("Address:"), address);
    autoconnect = new QCheckBox(tr("Connect again when the link is lost"), joinbox);
    autoconnect->setChecked(s.LinkAutoConnect);
    joinform->addRow(autoconnect);
    join = new QPushButton(tr("Join"), joinbox);
    joinform->addRow(join);
    layout->addWidget(joinbox);

    auto* statebox = new QGroupBox(tr("Link"), this);
    auto* stateform = new QFormLayout(statebox);
    status = new QLabel(statebox);
    peer = new QLabel(statebox);
    peeraddress = new QLabel(statebox);
    peeraddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons = new QLabel(statebox);
    roundtrip = new QLabel(statebox);
    lastevent = new QLabel(statebox);
    lastevent->setWordWrap(true);
    stateform->addRow(tr("State:"), status);
    stateform->addRow(tr("Other GB:"), peer);
    stateform->addRow(tr("Its address:"), peeraddress);
    stateform->addRow(tr("Its buttons:"), buttons);
    stateform->addRow(tr("Round trip:"), roundtrip);
    stateform->addRow(tr("Last event:"), lastevent);
    layout->addWidget(statebox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    disconnectnow = buttons->addButton(tr("Disconnect"), QDialogButtonBox::ActionRole);
    cancel = buttons->addButton(tr("Stop hosting"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);

    connect(host, &QPushButton::clicked, this, &TFormlink::hostgame);
    connect(join, &QPushButton::clicked, this, &TFormlink::joingame);
    connect(disconnectnow, &QPushButton::clicked, this, [this] {
        window.loop().link().disconnect();
        refresh();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        window.loop().link().cancellisten();
        refresh();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    timer = new QTimer(this);
    timer->setInterval(250);
    connect(timer, &QTimer::timeout, this, &TFormlink::refresh);
    timer->start();
    refresh();
}

// The choices: this computer only (two copies side by side), each address of this computer, or
// every address. A setting naming an address this computer no longer has is kept as a choice.
void TFormlink::fillwhere(const std::string& text) {
    tlinkaddress a{"", linkdefaultport};
    try {
        a = parselistenaddress(text);
    } catch (const tlinkaddresserror&) {
    }
    where->addItem(tr("This computer only"), QString("localhost"));
    for (const std::string& host : window.loop().linkcable().transport().localaddresses())
        where->addItem(tr("Only %1").arg(QString::fromStdString(host)), QString::fromStdString(host));
    where->addItem(tr("All networks"), QString());
    const QString host = QString::fromStdString(a.host);
    int at = where->findData(host);
    if (at < 0) {
        where->addItem(tr("Only %1").arg(host), host);
        at = where->count() - 1;
    }
    where->setCurrentIndex(at);
    port->setText(QString::fromStdString(a.port));
}

std::string TFormlink::listenaddress() const {
    const std::string host = where->currentData().toString().toStdString();
    const std::string p = port->text().trimmed().toStdString();
    return host.empty() ? p : linkaddresstext({host, p});
}

void TFormlink::keepsettings() {
    tsettings& s = window.loop().settings;
    s.LinkListenAddr = listenaddress();
    s.LinkConnectAddr = address->text().trimmed().toStdString();
    s.LinkAutoListen = autolisten->isChecked();
    s.LinkAutoConnect = autoconnect->isChecked();
    window.loop().link().autolistensetting = s.LinkAutoListen;
    window.savesettings();
}

void TFormlink::hostgame() {
    keepsettings();
    const tsettings& s = window.loop().settings;
    window.loop().link().listen(s.LinkListenAddr, s.LinkAutoListen);
    refresh();
}

void TFormlink::joingame() {
    keepsettings();
    const tsettings& s = window.loop().settings;
    window.loop().link().connect(s.LinkConnectAddr, s.LinkAutoConnect);
    refresh();
}

void TFormlink::refresh() {
    tgblinksocket& link = window.loop().link();
    tlinktransport& net = window.loop().linkcable().transport();
    std::string text;
    link.statustext(text);
    if (text == "listening") {
        text += " on port " + std::to_string(net.listenport());
        const tlinkaddress a = [&link] {
            try {
                return parselistenaddress(link.listenaddress);
            } catch (const tlinkaddresserror&) {
                return tlinkaddress{};
            }
        }();
        if (a.host == "localhost")
            text += ", this computer only";
        else if (!a.host.empty())
            text += " of " + a.host + " only";
    }
    status->setText(text.empty() ? tr("not connected") : QString::fromStdString(text));
    QString other = tr("-");
    if (link.connected())
        other = link.peerpaused ? tr("paused") : link.peerrunning ? tr("running") : tr("inactive");
    peer->setText(other);
    peeraddress->setText(link.linked ? QString::fromStdString(link.peeraddress) : tr("-"));
    buttons->setText(buttonstext());
    lastevent->setText(link.lastevent.empty() ? tr("-") : QString::fromStdString(link.lastevent));
    roundtrip->setText(link.connected() && link.roundtrip > 0
                           ? tr("%1 ms").arg(double(link.roundtrip * 1000), 0, 'f', 2)
                           : tr("-"));
    QStringList list;
    for (const std::string& a : net.localaddresses()) list << QString::fromStdString(a);
    addresses->setText(list.isEmpty() ? tr("no network address") : list.join(", "));
    host->setEnabled(!link.linked);
    where->setEnabled(!link.linked);
    join->setEnabled(!net.hasconnection());
    disconnectnow->setEnabled(link.linked || net.hasconnection() || net.timerrunning() || net.listening());
    cancel->setEnabled(net.listening());
}

// Whether the other program's second player plays our first pad ("RemoteJoy"), and what it holds.
QString TFormlink::buttonstext() const {
    const tgblinksocket& link = window.loop().link();
    if (!link.remotejoy) return tr("not applied (RemoteJoy is off)");
    if (!link.linked || !link.handshakedone) return tr("-");
    QStringList held;
    for (int button = 0; button < 8; ++button)
        if (link.remotebuttons >> button & 1) held << QString::fromLatin1(inputfunctionnames[size_t(button)]);
    if (!held.isEmpty()) return tr("applied to our first pad: %1 held").arg(held.join(", "));
    if (link.remotepresses == 0) return tr("applied to our first pad when pressed");
    return link.remotepresses == 1 ? tr("applied to our first pad (1 press)")
                                   : tr("applied to our first pad (%1 presses)").arg(link.remotepresses);
}

} // namespace yub
