#pragma once

#include <string>

namespace tessaly {

// A modal box with one text and an OK button, captioned with the program's title.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& text) = 0;
    // As show(text); where the message is also logged, the log line names
    // `cause` too, which the box leaves out.
    virtual void showWithCause(const std::string& text, const std::string& cause) {
        (void)cause;
        show(text);
    }
};

// The log line of a message shown with its cause.
[[nodiscard]] inline std::string withCause(const std::string& text, const std::string& cause) {
    return cause.empty() ? text : text + " Ursache: " + cause;
}

}  // namespace tessaly
