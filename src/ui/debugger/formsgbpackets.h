// The window of the Super Game Boy's command packets as programs send them, one line per packet,
// and, when asked, the bytes the link port exchanged.
#pragma once
#include <QWidget>
#include <cstdint>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace yub {

class TFormsgbpackets : public QWidget {
    Q_OBJECT
  public:
    explicit TFormsgbpackets(QWidget* parent = nullptr);
    // A command of packets 16-byte packets.
    void addcommand(int packets, const uint8_t* data);
    // A byte the serial port sent and the one it received.
    void addlinkbyte(uint8_t sent, uint8_t received, bool internal);
    QString text() const;
    QPushButton* clearbutton = nullptr;

  private:
    void addline(const std::string& line);
    QPlainTextEdit* area = nullptr;
};

} // namespace yub
