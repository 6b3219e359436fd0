// Input boxes: a caption, a question and a proposed answer. Tests install a hook that answers
// instead of a person, so nothing blocks.
#pragma once
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace yub {

// The answer, or none when the box was cancelled.
using tinputboxhook = std::function<std::optional<std::string>(
    const std::string& caption, const std::string& prompt, const std::string& proposed)>;

// Replaces the box by the hook (none: the real box again). Returns the previous hook.
tinputboxhook setinputboxhook(tinputboxhook hook);

// multiline: a text box where Shift+Enter starts a new line and Enter answers.
std::optional<std::string> inputbox(QWidget* parent, const std::string& caption, const std::string& prompt,
                                    const std::string& proposed, bool multiline = false);

} // namespace yub
