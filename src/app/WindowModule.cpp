// The window module's entry, looked up by name by the program's main.

#include "app/WindowApp.h"

extern "C" __attribute__((visibility("default"))) int kelvane_window_run(const char* programPath) {
    return WindowApp::run(programPath);
}
