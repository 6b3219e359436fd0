#include "ui/formlink.h"
#include "driver/linkcable.h"
#include "driver/mainloop.h"
#include "ui/formmain.h"
#include <QCheckBox>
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
    port = new QLineEdit(QString::fromStdString(s.LinkListenAddr), hostbox);
    port->setToolTip(tr("A port (8765), or an address of this computer and a port"));
    hostform->addRow(tr("Port:"), port);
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
    roundtrip = new QLabel(statebox);
    stateform->addRow(tr("State:"), status);
    stateform->addRow(tr("Other GB:"), peer);
    stateform->addRow(tr("Round trip:"), roundtrip);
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

void TFormlink::keepsettings() {
    tsettings& s = window.loop().settings;
    s.LinkListenAddr = port->text().trimmed().toStdString();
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
    if (text == "listening") text += " on port " + std::to_string(net.listenport());
    status->setText(text.empty() ? tr("not connected") : QString::fromStdString(text));
    QString other = tr("-");
    if (link.connected())
        other = link.peerpaused ? tr("paused") : link.peerrunning ? tr("running") : tr("inactive");
    peer->setText(other);
    roundtrip->setText(link.connected() && link.roundtrip > 0
                           ? tr("%1 ms").arg(double(link.roundtrip * 1000), 0, 'f', 2)
                           : tr("-"));
    QStringList list;
    for (const std::string& a : net.localaddresses()) list << QString::fromStdString(a);
    addresses->setText(list.isEmpty() ? tr("no network address") : list.join(", "));
    host->setEnabled(!link.linked);
    join->setEnabled(!net.hasconnection());
    disconnectnow->setEnabled(link.linked || net.hasconnection() || net.timerrunning() || net.listening());
    cancel->setEnabled(net.listening());
}

} // namespace yub
