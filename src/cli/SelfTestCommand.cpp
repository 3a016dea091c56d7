#include "cli/Commands.h"

namespace Commands {

int selfTest(const Invocation& invocation) { return notBuilt(invocation); }

}  // namespace Commands
