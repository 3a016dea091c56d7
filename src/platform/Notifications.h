#pragma once

#include <string>

// The system-wide notification by which the program tells other processes
// (the game) that something changed.
namespace Notifications {

// Posts the notification named `name` (a reverse-DNS name whose last
// component is the event) with a text object, at once, expecting no answer.
// Without a place to post to it does nothing and returns at once.
void post(const std::string& name, const std::string& object);

}  // namespace Notifications
