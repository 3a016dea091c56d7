#include "platform/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FileOps.h"
#include "platform/Handle.h"

namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Connects as the toolkit's X platform does; an error connection is a
// connection too and is freed the same way.
bool xServerAnswers(const char* display) {
    const Handle<xcb_connection_t, xcb_disconnect> connection(xcb_connect(display, nullptr));
    return connection && xcb_connection_has_error(connection.get()) == 0;
}

// The compositor's socket: $WAYLAND_DISPLAY itself when it is a path,
// otherwise under $XDG_RUNTIME_DIR.
std::string waylandSocket(const char* name) {
    if (*name == '/') return name;
    const char* runtime = environment("XDG_RUNTIME_DIR");
    return runtime ? std::string(runtime) + "/" + name : std::string();
}

bool waylandAnswers(const char* name) {
    const auto path = waylandSocket(name);
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socket.get() >= 0 &&
           ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool waylandReachable() {
    const char* wayland = environment("WAYLAND_DISPLAY");
    return wayland && waylandAnswers(wayland);
}

// The Wayland platform named outright connects as the Wayland library does:
// to a socket handed over in $WAYLAND_SOCKET, or else to $WAYLAND_DISPLAY,
// "wayland-0" when that is unset.
bool namedWaylandReachable() {
    if (environment("WAYLAND_SOCKET")) return true;  // the library's to check
    const char* wayland = environment("WAYLAND_DISPLAY");
    return waylandAnswers(wayland ? wayland : "wayland-0");
}

bool xReachable() {
    const char* x = environment("DISPLAY");
    return x && xServerAnswers(x);
}

}  // namespace

namespace Display {

bool reachable() { return waylandReachable() || xReachable(); }

bool reachableFor(std::string_view platforms) {
    if (platforms.empty()) return reachable();
    while (true) {
        const std::size_t end = platforms.find(';');
        const std::string_view entry = platforms.substr(0, end);
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name == "xcb" ? xReachable() : name.starts_with("wayland") ? namedWaylandReachable() : true) return true;
        if (end == std::string_view::npos) return false;
        platforms.remove_prefix(end + 1);
    }
}

}  // namespace Display
