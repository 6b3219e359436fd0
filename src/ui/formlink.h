// The link cable's window: host a game on a port, on this computer only, on one of its addresses or
// on all of them (with the addresses to pass on), or join one at an address; and watch the link: its
// state, who the other program is and what it does, the round trip and the last thing that happened.
#pragma once
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QTimer;

namespace yub {

class TFormmain;

class TFormlink : public QDialog {
    Q_OBJECT
  public:
    explicit TFormlink(TFormmain& window);
    // Shows the link as it is now.
    void refresh();

    QLineEdit* portedit() { return port; }
    QComboBox* wherebox() { return where; }
    QLineEdit* addressedit() { return address; }
    QPushButton* hostbutton() { return host; }
    QPushButton* joinbutton() { return join; }
    QPushButton* disconnectbutton() { return disconnectnow; }
    QLabel* statuslabel() { return status; }
    QLabel* peerlabel() { return peer; }
    QLabel* roundtriplabel() { return roundtrip; }
    QLabel* peeraddresslabel() { return peeraddress; }
    QLabel* buttonslabel() { return buttons; }
    QLabel* eventlabel() { return lastevent; }

  private:
    void hostgame();
    void joingame();
    // The texts and switches as typed become the settings.
    void keepsettings();
    // The choice of where to listen, and the setting's text for it and the port.
    void fillwhere(const std::string& listenaddress);
    std::string listenaddress() const;
    QString buttonstext() const;

    TFormmain& window;
    QLineEdit *port, *address;
    QComboBox* where;
    QCheckBox *autolisten, *autoconnect;
    QPushButton *host, *join, *disconnectnow, *cancel;
    QLabel *addresses, *status, *peer, *roundtrip, *peeraddress, *buttons, *lastevent;
    QTimer* timer;
};

} // namespace yub
