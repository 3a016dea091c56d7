#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Cli.h"
#include "platform/Display.h"
#include "platform/Modules.h"
#include "platform/Process.h"
#include "platform/TimeZone.h"

#ifndef KELVANE_WINDOW_MODULE
#define KELVANE_WINDOW_MODULE ""
#endif

namespace {

// The toolkit's platform choice; empty when it is left to the toolkit.
std::string windowPlatforms() {
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    return platforms ? platforms : "";
}

}  // namespace

// The entry point: the command line when any argument survives the filter,
// otherwise the window. The window and its toolkit are a module of their
// own, loaded only here, so command mode needs no display and loads no Qt.
int main(int argc, char** argv) {
    // Before anything opens a file: a closed standard output keeps its
    // number, so the command's output fails as a whole instead of landing
    // in some other file. A file-size limit fails the write, not the run.
    Process::holdClosedStandardDescriptors();
    Process::ignoreFileSizeSignal();
    // glibc has no locale named "UTF-8"; C.UTF-8 gives the archive library
    // the UTF-8 character type it needs to convert names.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    TimeZone::loadOnce();

    CLI::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto line = CLI::commandLine(arguments)) {
        // A reader that goes away fails the write, which the exit code
        // reports, instead of ending the command by a signal.
        Process::ignoreBrokenPipeSignal();
        std::exit(CLI::run(*line));
    }

    // Without a display the toolkit would abort after pages of its own text,
    // also when QT_QPA_PLATFORM names one that needs a display (xcb,
    // wayland); a platform that needs none (offscreen, vnc, …) is the
    // toolkit's to check.
    if (!Display::reachableFor(windowPlatforms())) {
        std::fputs("Kelvane: the window needs a display, and none was found; kelvane --help lists the commands.\n",
                   stderr);
        return 1;
    }

    // "<program>-window.so" beside the executable (a build tree), else where
    // the install put it.
    const auto self = Modules::executable();
    std::vector<std::filesystem::path> modules{self.parent_path() / (self.filename().string() + "-window.so")};
    if (*KELVANE_WINDOW_MODULE) modules.emplace_back(KELVANE_WINDOW_MODULE);
    std::string error;
    if (auto code = Modules::run(modules, "kelvane_window_run", argc > 0 ? argv[0] : "kelvane", error)) return *code;
    std::fprintf(stderr, "Kelvane: the window cannot be opened (%s); run it with --help to see the commands.\n",
                 error.c_str());
    return 2;
}
