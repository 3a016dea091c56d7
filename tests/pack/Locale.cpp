#include "support/Packs.h"

namespace {

// libarchive converts entry names through the character-type locale; the
// tests run under the same one as the program.
const bool localeSet = (test::useProgramLocale(), true);

}  // namespace
