// The fault switch of kelvane-faults: the one fault named by the
// environment variable KELVANE_FAULT, read once.
#include "core/Fault.h"

#include <cstdlib>
#include <string>

namespace Fault {

bool active(std::string_view name) {
    static const std::string chosen = [] {
        const char* text = std::getenv("KELVANE_FAULT");
        return std::string(text ? text : "");
    }();
    return !chosen.empty() && chosen == name;
}

}  // namespace Fault
