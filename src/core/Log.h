#pragma once

#include <string>
#include <string_view>

// The diagnostic log, ~/Library/Logs/Kelvane/kelvane.log: one line per
// event, an ISO 8601 UTC timestamp, a space and the text. Writing never
// blocks or fails the caller; the file work runs on the worker queue
// "kelvane.log".
namespace Log {

// Records one line; the timestamp is taken now, the file is written later.
void write(std::string text);

// Returns once every line written before the call is in the file (or lost).
void flush();

// Text that came from outside (a file or folder name), with its control
// characters escaped so that it cannot start a forged log line.
std::string outside(std::string_view text);

// The log file's path for the current home folder.
std::string filePath();

// While an object lives, every line written from its thread starts with the
// given text (the self-test marks the lines its in-memory work writes).
// Objects nest; the innermost text is used.
class Marker {
public:
    explicit Marker(std::string text);
    ~Marker();
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

private:
    std::string previous_;
};

}  // namespace Log
