#pragma once

#include "cli/Invocation.h"

// --self-test.
namespace Commands {

int selfTest(const Invocation&);

}  // namespace Commands
