#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

// The one error value of the program: a stable snake_case code that callers
// compare, a complete sentence for the user and, rarely, a link.
class KelvaneError : public std::exception {
public:
    KelvaneError(std::string code, std::string message, std::optional<std::string> url = std::nullopt)
        : url(std::move(url)), code_(std::move(code)), message_(std::move(message)),
          description_(code_ + ": " + message_) {}

    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }

    // Text form: code, ": ", message.
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // A link for the user (the update page of "kelvane_outdated"); may be set
    // after creation.
    std::optional<std::string> url;

private:
    std::string code_;
    std::string message_;
    std::string description_;
};
