#pragma once

// The process's local time zone.
namespace TimeZone {

// Loads the local time zone once for the whole process. Without TZ in the
// environment the C library examines /etc/localtime again at every local
// time conversion (the archive library makes one per ZIP entry); naming
// that same file in TZ gives the same zone, read once. A TZ that is already
// set is left alone. Call at start-up, before any other thread runs: it
// changes the environment.
void loadOnce();

}  // namespace TimeZone
