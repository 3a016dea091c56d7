#include "platform/Notifications.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdint>

namespace Notifications {
namespace {

std::uint64_t nowMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

// On D-Bus the name "a.b.C.Event" is the signal Event of interface a.b.C on
// the object path /a/b/C, sent on the session bus. sd-bus never launches a
// bus: without a session bus the connection fails at once.
void post(const std::string& name, const std::string& object) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return;
    const std::string interface = name.substr(0, dot);
    const std::string member = name.substr(dot + 1);
    std::string path = "/" + interface;
    for (char& c : path)
        if (c == '.') c = '/';

    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0 || !bus) return;
    if (sd_bus_emit_signal(bus, path.c_str(), interface.c_str(), member.c_str(), "s", object.c_str()) >= 0) {
        // Write the queued messages out, bounded in time so that a bus that
        // does not answer its handshake cannot hold the caller.
        const std::uint64_t deadline = nowMicroseconds() + 2000000u;
        for (;;) {
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0) break;
            if (r > 0) continue;
            std::uint64_t queued = 0;
            if (sd_bus_get_n_queued_write(bus, &queued) < 0) break;
            // Done once the signal is written and the bus has accepted us, so
            // that it is not dropped with a half-open connection.
            if (queued == 0 && sd_bus_is_ready(bus) > 0) break;
            const std::uint64_t now = nowMicroseconds();
            if (now >= deadline) break;
            if (sd_bus_wait(bus, deadline - now) < 0) break;
        }
    }
    sd_bus_close(bus);
    sd_bus_unref(bus);
}

}  // namespace Notifications
