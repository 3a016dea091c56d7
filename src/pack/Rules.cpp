#include "pack/Rules.h"

#include "core/KelvaneError.h"

namespace PackRules {

static const NameSet empty;
const NameSet& packExtensions() { return empty; }
const NameSet& chartExtensions() { return empty; }
const NameSet& musicExtensions() { return empty; }
const NameSet& imageExtensions() { return empty; }
const NameSet& allowedMedia() { return empty; }
const NameSet& blockedExtensions() { return empty; }
const NameSet& bundleExtensions() { return empty; }
const NameSet& junkNames() { return empty; }
std::string extension(std::string_view) { return {}; }
std::string lower(std::string_view text) { return std::string(text); }
std::vector<std::string> components(std::string_view path) { return {std::string(path)}; }
bool isJunk(const std::vector<std::string>&) { return false; }
bool isBlocked(const std::vector<std::string>&) { return false; }
bool isDocument(std::string_view) { return false; }
void checkComponents(const std::vector<std::string>&, std::string_view) {}
std::string plainText(std::string_view text) { return std::string(text); }

}  // namespace PackRules

std::string nameKey(std::string_view text) { return std::string(text); }
std::string nameKey(std::span<const std::string> components) {
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i) out += '/';
        out += nameKey(std::string_view(components[i]));
    }
    return out;
}
