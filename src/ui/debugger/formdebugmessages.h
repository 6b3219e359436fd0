// The window of the debug messages a program embeds in its code: one line per message, in the
// debugger's font and colours, emptied by "Clear".
#pragma once
#include "ui/debugger/logwindow.h"
#include <string>
#include <vector>

namespace yub {

struct tsettings;

class TFormdebugmessages : public tlogwindow {
    Q_OBJECT
  public:
    // kept: the messages that came while the window did not exist; shown (and emptied) whenever the
    // window shows.
    TFormdebugmessages(std::vector<std::string>& kept, QWidget* parent = nullptr);
    void append(const std::string& message) { addline(message); }
    void applyoptions(const tsettings& s);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::vector<std::string>& kept;
};

} // namespace yub
