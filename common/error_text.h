#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessaly {

// An error whose box shows only its text; its line in the message log also
// names the cause (what failed where, in the user's words).
class ErrorWithCause : public std::runtime_error {
public:
    ErrorWithCause(const std::string& text, std::string cause)
        : std::runtime_error(text), cause_(std::move(cause)) {}
    [[nodiscard]] const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

// The cause `error` carries for the log; "" for any other error.
[[nodiscard]] inline std::string causeOf(const std::exception& error) {
    const auto* withCause = dynamic_cast<const ErrorWithCause*>(&error);
    return withCause != nullptr ? withCause->cause() : std::string();
}

// The text of the standard error box: the message with a full stop added
// when it does not end in one.
[[nodiscard]] std::string standardErrorText(const std::string& message);

}  // namespace tessaly
