#pragma once

#include "cli/Invocation.h"

// --version: the program, its libraries and its catalogue keys.
namespace Commands {

int version(const Invocation&);

}  // namespace Commands
