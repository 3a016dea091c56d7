#include "cli/Commands.h"

namespace Commands {

int analyze(const Invocation& invocation) { return notBuilt(invocation); }

}  // namespace Commands
