#pragma once

#include <chrono>
#include <string_view>

// Values fixed when the program is configured (CMake cache variables, and
// values that only kelvane-test sets otherwise); the generated
// BuildSettings.cpp defines them.
namespace BuildSettings {

// The program's own version: the usage banner, --version and the catalogue's
// version checks use it.
inline constexpr std::string_view version = "0.1.0";

// Bundle identifier, which also names the user-settings domain.
extern const std::string_view bundleIdentifier;

// The built-in catalogue address (an https URL ending in "catalog.json").
extern const std::string_view catalogURL;

// The catalogue-signing public keys as 44-character base64 text, index 0
// "primary" and index 1 "backup"; empty when the build carries no key.
extern const std::string_view catalogKeyPrimary;
extern const std::string_view catalogKeyBackup;

// A certificate-authority file that HTTPS trusts instead of the system's
// store. Empty in kelvane, which trusts only the system's store; only the
// test executable kelvane-test names its own test authority here.
extern const std::string_view catalogCAFile;

// Empty in kelvane. Only kelvane-test names here an environment variable
// through which the tests stop "--download" at one step of its job, so that
// they can kill it there (see the command's code for the steps).
extern const std::string_view jobStopVariable;

// Empty in kelvane. Only kelvane-test names here an environment variable
// whose value, when set, is the built-in catalogue address instead, so that
// the tests of the whole window can point it at their host.
extern const std::string_view catalogURLVariable;

// The pause before the one retry of a catalogue whose signature did not
// match: 2 s in kelvane; kelvane-test pauses only briefly, so that its tests
// do not wait.
extern const std::chrono::milliseconds catalogRetryPause;

}  // namespace BuildSettings
