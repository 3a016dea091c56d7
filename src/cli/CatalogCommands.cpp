#include "cli/Commands.h"

namespace Commands {

int catalog(const Invocation& invocation) { return notBuilt(invocation); }
int download(const Invocation& invocation) { return notBuilt(invocation); }
int verifyCatalog(const Invocation& invocation) { return notBuilt(invocation); }

}  // namespace Commands
