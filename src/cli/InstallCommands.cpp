#include "cli/Commands.h"

namespace Commands {

int install(const Invocation& invocation) { return notBuilt(invocation); }
int locate(const Invocation& invocation) { return notBuilt(invocation); }
int notifyGame(const Invocation& invocation) { return notBuilt(invocation); }

}  // namespace Commands
