// The link cable's window: host a game on a port (with this computer's addresses to pass on) or join
// one at an address, and watch the link: its state, the other program's state and the round trip.
#pragma once
#include <QDialog>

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
    QLineEdit* addressedit() { return address; }
    QPushButton* hostbutton() { return host; }
    QPushButton* joinbutton() { return join; }
    QPushButton* disconnectbutton() { return disconnectnow; }
    QLabel* statuslabel() { return status; }
    QLabel* peerlabel() { return peer; }
    QLabel* roundtriplabel() { return roundtrip; }

  private:
    void hostgame();
    void joingame();
    // The texts and switches as typed become the settings.
    void keepsettings();

    TFormmain& window;
    QLineEdit *port, *address;
    QCheckBox *autolisten, *autoconnect;
    QPushButton *host, *join, *disconnectnow, *cancel;
    QLabel *addresses, *status, *peer, *roundtrip;
    QTimer* timer;
};

} // namespace yub
