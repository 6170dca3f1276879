#pragma once

#include <string>

#include "ports/message_box.h"
#include "ports/message_log.h"

namespace tessaly {

// The box every program shows its messages in: each message is also appended
// to the message log (with its cause, which the box leaves out), so one box
// made in the wiring is the one route of a message to "Meldungen.txt".
class LoggedMessageBox final : public MessageBox {
public:
    LoggedMessageBox(MessageBox& shown, MessageLog& log) : shown_(shown), log_(log) {}

    void show(const std::string& text) override {
        log_.append(text);
        shown_.show(text);
    }
    void showWithCause(const std::string& text, const std::string& cause) override {
        log_.append(withCause(text, cause));
        shown_.show(text);
    }

private:
    MessageBox& shown_;
    MessageLog& log_;
};

}  // namespace tessaly
