#pragma once

// Window mode: the application object, the one window and its model; runs
// the event loop and returns 0 when it ends. While a window of the same
// session bus runs, asks it to show itself instead and returns 0. Called by
// main only when no argument survived the argument filter; nothing of Qt
// exists before.
namespace WindowApp {

int run(const char* programPath);

}  // namespace WindowApp
