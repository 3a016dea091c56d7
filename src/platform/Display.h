#pragma once

#include <string_view>

// Whether a window can be shown: a display server the window toolkit can
// reach, asked the way the toolkit asks before it is loaded.
namespace Display {

// An X server answers at $DISPLAY, or a Wayland compositor at
// $WAYLAND_DISPLAY. False when neither is set or none answers.
bool reachable();

// Whether the toolkit's platform choice `platforms` can show a window: the
// names of QT_QPA_PLATFORM, separated by ";" and tried in turn, each with
// its options after a ":". "xcb" needs an X server at $DISPLAY, a name
// beginning "wayland" a compositor at $WAYLAND_DISPLAY ("wayland-0" when
// unset, as the Wayland library connects); any other platform
// (offscreen, vnc, …) is the toolkit's to check, so true. An empty choice
// leaves the toolkit to pick: reachable().
bool reachableFor(std::string_view platforms);

}  // namespace Display
