#pragma once

#include "cli/Invocation.h"

namespace Commands {

// The answer of a command whose part of the program is not in this build.
int notBuilt(const Invocation&);

}  // namespace Commands
