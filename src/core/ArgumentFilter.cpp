/*
 * Copies the launch arguments in their order, leaving out those recognised by prefix as added by
 * the system or development tools.
 */
#include "core/ArgumentFilter.h"

#include <string_view>

#include "core/Fault.h"

namespace CLI {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<Arguments> commandLine(const Arguments& arguments) {
    Arguments kept;
    std::size_t i = 0;
    while (i < arguments.size()) {
        const std::string& a = arguments[i];
        if (startsWith(a, "-psn_")) {
            i += 1;
        } else if (!startsWith(a, "--") && (startsWith(a, "-NS") || startsWith(a, "-Apple"))) {
            // The next word is dropped as a value only if it does not start with "-": "-NSx YES
            // --catalog" and "-NSx --catalog" both leave "--catalog".
            const bool takesValue =
                i + 1 < arguments.size() && (!startsWith(arguments[i + 1], "-") || KELVANE_FAULT("filter-swallows"));
            i += takesValue ? 2 : 1;
        } else {
            kept.push_back(a);
            i += 1;
        }
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace CLI
