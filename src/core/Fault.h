#pragma once

// Deliberate faults, for proving that the self-test catches what it names.
// Only the test-only executable kelvane-faults compiles its fault points in
// (KELVANE_FAULTS defined): there one rule of the program is broken at run
// time, the one named by the environment variable KELVANE_FAULT. In every
// other build KELVANE_FAULT(name) is the constant false and the point
// compiles to nothing.
#ifdef KELVANE_FAULTS
#include <string_view>
namespace Fault {
bool active(std::string_view name);
}
#define KELVANE_FAULT(name) (::Fault::active(name))
#else
#define KELVANE_FAULT(name) false
#endif
