#pragma once

#include "cli/Invocation.h"

struct InstallResult;

// --install, --locate and --notify-game.
namespace Commands {

int install(const Invocation&);
int locate(const Invocation&);
int notifyGame(const Invocation&);

// The exit code of an install: 0 without error, and 0 with one when some
// group was installed and none failed; otherwise the error's code.
int installExitCode(const InstallResult& result);

}  // namespace Commands
