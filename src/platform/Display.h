#pragma once

// Whether a window can be shown: a display server the window toolkit can
// reach, asked the way the toolkit asks before it is loaded.
namespace Display {

// An X server answers at $DISPLAY, or a Wayland compositor at
// $WAYLAND_DISPLAY. False when neither is set or none answers.
bool reachable();

}  // namespace Display
