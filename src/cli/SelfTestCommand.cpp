#include "cli/SelfTestCommand.h"

#include "cli/NotBuilt.h"

namespace Commands {

int selfTest(const Invocation& invocation) { return notBuilt(invocation); }

}  // namespace Commands
