// Modal message boxes with the system's short captions ("error", "warning", ...). Tests install a
// hook that answers instead of a person, so nothing blocks.
#pragma once
#include <functional>
#include <string>

class QWidget;

namespace yub {

// buttons: a tmbbuttons value; the answer a tmbresult value.
using tmessageboxhook = std::function<int(const std::string& text, const std::string& caption, int buttons)>;

// Replaces the box by the hook (none: the real box again). Returns the previous hook.
tmessageboxhook setmessageboxhook(tmessageboxhook hook);

int showmessagebox(QWidget* parent, const std::string& text, const std::string& caption, int buttons);

} // namespace yub
