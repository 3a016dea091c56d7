#include <clocale>
#include <cstdlib>

#include "app/WindowApp.h"
#include "cli/Cli.h"
#include "platform/TimeZone.h"

int main(int argc, char** argv) {
    // glibc has no locale named "UTF-8"; C.UTF-8 gives the archive library
    // the UTF-8 character type it needs to convert names.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    TimeZone::loadOnce();

    // Command mode when any argument survives the filter; it never creates
    // a Qt object, so it needs no display.
    CLI::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto line = CLI::commandLine(arguments)) std::exit(CLI::run(*line));

    return WindowApp::run(argc > 0 ? argv[0] : "kelvane");
}
