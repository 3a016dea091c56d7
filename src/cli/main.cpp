#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "cli/Cli.h"
#include "platform/TimeZone.h"

int main(int argc, char** argv) {
    // glibc has no locale named "UTF-8"; C.UTF-8 gives the archive library
    // the UTF-8 character type it needs to convert names.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    TimeZone::loadOnce();

    CLI::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (auto line = CLI::commandLine(arguments)) std::exit(CLI::run(*line));

    std::fputs("Kelvane: the window is not part of this build; run it with --help to see the commands.\n", stderr);
    return 2;
}
