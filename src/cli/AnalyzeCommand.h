#pragma once

#include "cli/Invocation.h"

// --analyze: the analysis of one pack.
namespace Commands {

int analyze(const Invocation&);

}  // namespace Commands
