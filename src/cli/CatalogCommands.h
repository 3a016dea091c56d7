#pragma once

#include "cli/Invocation.h"

// --catalog, --download and --verify-catalog.
namespace Commands {

int catalog(const Invocation&);
int download(const Invocation&);
int verifyCatalog(const Invocation&);

}  // namespace Commands
